// The program's window and its controls on GTK 3.
#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/plane.h"
#include "platform/linux/ui_gtk.h"
#include "platform/ui.h"

extern "C" void qy_icons_register_resource(void);

namespace platform::ui {

namespace {

// Window frame: a caption bar above the client area and a thin frame on the other sides.
constexpr int kCaptionHeight = 26;
constexpr int kFrameWidth = 3;

constexpr const char* kClientKey = "qy-client";
constexpr const char* kPagesKey = "qy-pages";
constexpr const char* kProgramName = "qingyou";

// The frame's parts have fixed sizes, whatever the theme would like; controls stay as compact
// as the layout needs them.
constexpr char8_t kStyle[] = u8R"(
window.qingyou decoration { margin: 0; padding: 0; border: none; border-radius: 0; box-shadow: none; }
window.qingyou, .qy-box { border-radius: 0; }
window.qingyou .qy-caption headerbar, .qy-box headerbar.titlebar { min-height: 0; padding: 0 0 0 4px; margin: 0; border-radius: 0; }
window.qingyou .qy-caption headerbar .title, .qy-box headerbar.titlebar .title { font-weight: bold; }
window.qingyou .qy-caption headerbar button.titlebutton, .qy-box headerbar.titlebar button.titlebutton { min-height: 18px; min-width: 18px; padding: 0; margin: 0 2px; }
window.qingyou .qy-caption headerbar image.titlebutton { margin: 0 2px; }
.qy-box headerbar.titlebar { min-height: 25px; }
.qy-box decoration { margin: 0; padding: 0; border-style: solid; border-width: 0 3px 3px 3px; border-color: @borders; border-radius: 0; box-shadow: none; }
window.qingyou .qy-frame { background-color: @borders; }
window.qingyou .qy-client { background-color: @theme_bg_color; }
window.qingyou .qy-client button { min-height: 0; min-width: 0; padding: 0 2px; }
window.qingyou .qy-client entry { min-height: 0; padding: 0 3px; background-color: #ffffff; }
window.qingyou .qy-client notebook > header { padding: 0; }
window.qingyou .qy-client notebook > header > tabs { margin: 0; }
window.qingyou .qy-client notebook > header > tabs > tab { min-height: 0; min-width: 0; padding: 1px 8px; }
)";

// The latest main frame; the toolkit clears it when the frame goes.
GtkWidget* mainFrame = nullptr;

// The sizes the icon is embedded at, smallest first.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64};
// The caption's icon in units; the bar gives it a place of 20.
constexpr int kCaptionIconSize = 16;

std::string IconResource(int size)
{
    static bool registered = false;
    if (!registered) {
        qy_icons_register_resource();
        registered = true;
    }
    return "/qingyou/icons/" + std::to_string(size) + ".png";
}

// The icon at the sizes that title bars, task bars and switchers show a window's own icon at;
// launchers take the larger ones from the installed icon theme. Decoding the large ones and
// handing them to the X server cost a start some 15 ms.
GList* ApplicationIcons()
{
    GList* icons = nullptr;
    for (int size : kIconSizes) {
        if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(IconResource(size).c_str(), nullptr))
            icons = g_list_append(icons, icon);
    }
    return icons;
}

// The icon `pixels` across: the embedded size itself, or the next larger one scaled down.
GObjectPtr<GdkPixbuf> IconOfPixels(int pixels)
{
    const int* source = std::find_if(std::begin(kIconSizes), std::end(kIconSizes), [pixels](int size) {
        return size >= pixels;
    });
    const int size = source == std::end(kIconSizes) ? kIconSizes[std::size(kIconSizes) - 1] : *source;
    return GObjectPtr<GdkPixbuf>(
        gdk_pixbuf_new_from_resource_at_scale(IconResource(size).c_str(), pixels, pixels, TRUE, nullptr));
}

// The toolkit's own caption icon keeps 1x pixels on a scaled window; this one follows the scale.
void DrawCaptionIcon(GtkWidget* image)
{
    const int scale = gtk_widget_get_scale_factor(image);
    GObjectPtr<GdkPixbuf> icon = IconOfPixels(kCaptionIconSize * scale);
    if (!icon)
        return;
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(icon.get(), scale, nullptr);
    gtk_image_set_from_surface(GTK_IMAGE(image), surface);
    cairo_surface_destroy(surface);
}

GtkWidget* NewCaptionIcon()
{
    GtkWidget* image = gtk_image_new();
    GtkStyleContext* style = gtk_widget_get_style_context(image);
    gtk_style_context_add_class(style, "titlebutton");
    gtk_style_context_add_class(style, "icon");
    gtk_widget_set_valign(image, GTK_ALIGN_CENTER);
    gtk_widget_set_size_request(image, 20, 20);
    DrawCaptionIcon(image);
    g_signal_connect(image, "notify::scale-factor", G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer) {
                         DrawCaptionIcon(widget);
                     }),
                     nullptr);
    gtk_widget_show(image);
    return image;
}

void SetApplicationIcon(GtkWindow* window)
{
    GList* icons = ApplicationIcons();
    gtk_window_set_icon_list(window, icons);
    // Message boxes and the web view's own dialogs carry it too.
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

bool IsAltF4(const GdkEventKey* event)
{
    const GdkModifierType modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    return event->keyval == GDK_KEY_F4 && modifiers == GDK_MOD1_MASK;
}

gboolean OnFrameKeyPress(GtkWidget* window, GdkEventKey* event)
{
    // A window manager takes Alt+F4 itself; without one the window closes all the same.
    if (IsAltF4(event)) {
        gtk_window_close(GTK_WINDOW(window));
        return TRUE;
    }
    return FALSE;
}

bool IsCloseButton(GtkWidget* widget)
{
    return GTK_IS_BUTTON(widget) && gtk_style_context_has_class(gtk_widget_get_style_context(widget), "close");
}

// The main window whose closing this event asks for while a dialog holds the keyboard and pointer
// (GTK then drops it, even the window manager's request); nullptr for any other event.
GtkWidget* FrameClosedPastDialog(GdkEvent* event)
{
    GtkWidget* target = gtk_get_event_widget(event);
    GtkWidget* frame = target ? gtk_widget_get_toplevel(target) : nullptr;
    if (!frame || !g_object_get_data(G_OBJECT(frame), kClientKey))
        return nullptr;
    GtkWidget* grab = gtk_window_group_get_current_grab(gtk_window_get_group(GTK_WINDOW(frame)));
    if (!grab || gtk_widget_get_toplevel(grab) == frame)
        return nullptr;
    switch (event->type) {
    case GDK_DELETE: return frame;
    case GDK_KEY_PRESS: return IsAltF4(&event->key) ? frame : nullptr;
    case GDK_BUTTON_RELEASE: return event->button.button == GDK_BUTTON_PRIMARY && IsCloseButton(target) ? frame : nullptr;
    default: return nullptr;
    }
}

// The main window is never kept open by a dialog: it closes, and the dialogs that held it go too.
void OnProgramEvent(GdkEvent* event, gpointer)
{
    GtkWidget* frame = FrameClosedPastDialog(event);
    if (!frame) {
        gtk_main_do_event(event);
        return;
    }
    gtk_widget_destroy(frame);
    std::vector<GObjectPtr<GtkWindow>> dialogs;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (gtk_window_get_modal(GTK_WINDOW(item->data)))
            dialogs.emplace_back(GTK_WINDOW(g_object_ref(item->data)));
    g_list_free(toplevels);
    for (const GObjectPtr<GtkWindow>& dialog : dialogs)
        gtk_widget_destroy(GTK_WIDGET(dialog.get()));
}

void InstallEventHandler()
{
    static bool installed = false;
    if (std::exchange(installed, true))
        return;
    gdk_event_handler_set(OnProgramEvent, nullptr, nullptr);
}

void NameCloseButton(GtkWidget* bar, gpointer)
{
    gtk_container_forall(
        GTK_CONTAINER(bar),
        [](GtkWidget* child, gpointer) {
            if (GTK_IS_CONTAINER(child) && !GTK_IS_BUTTON(child))
                NameCloseButton(child, nullptr);
            else if (IsCloseButton(child))
                atk_object_set_name(gtk_widget_get_accessible(child), Utf8(u8"关闭"));
        },
        nullptr);
}

GtkWidget* NewCaption(const WindowProperties& properties)
{
    GtkWidget* caption = NewPlane(properties.outer.width, kCaptionHeight, OwnWindow::Yes, "qy-caption");
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), properties.title.c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":close");
    gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), NewCaptionIcon());
    PlanePut(caption, bar, {0, 0, properties.outer.width, kCaptionHeight}, Stacking::AboveOthers);
    // The bar makes its close button when it is put in the window, named in the locale's language.
    g_signal_connect(bar, "map", G_CALLBACK(NameCloseButton), nullptr);
    gtk_widget_show(bar);
    gtk_widget_show(caption);
    return caption;
}

}  // namespace

void InstallFrameStyle()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), Utf8(kStyle), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GtkWindow* ShownMainFrame()
{
    return mainFrame && gtk_widget_get_visible(mainFrame) ? GTK_WINDOW(mainFrame) : nullptr;
}

Size PrimaryScreenSize()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return {};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return {};
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    return {geometry.width, geometry.height};
}

Control* CreateMainFrame(const WindowProperties& properties)
{
    const int clientWidth = properties.outer.width - 2 * kFrameWidth;
    const int clientHeight = properties.outer.height - kCaptionHeight - kFrameWidth;
    if (!gdk_display_get_default() || clientWidth <= 0 || clientHeight <= 0)
        return nullptr;
    // The desktop entry finds the program's windows by this class.
    g_set_prgname(kProgramName);
    gdk_set_program_class(kProgramName);
    InstallFrameStyle();
    InstallEventHandler();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, properties.name.c_str());
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "qingyou");
    gtk_window_set_title(GTK_WINDOW(window), properties.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NORMAL);
    SetApplicationIcon(GTK_WINDOW(window));
    gtk_window_set_titlebar(GTK_WINDOW(window), NewCaption(properties));

    GtkWidget* frame = NewPlane(properties.outer.width, clientHeight + kFrameWidth, OwnWindow::Yes, "qy-frame");
    GtkWidget* client = NewPlane(clientWidth, clientHeight, OwnWindow::Yes, "qy-client");
    PlanePut(frame, client, {kFrameWidth, 0, clientWidth, clientHeight}, Stacking::AboveOthers);
    gtk_container_add(GTK_CONTAINER(window), frame);
    gtk_widget_show(client);
    gtk_widget_show(frame);
    g_object_set_data(G_OBJECT(window), kClientKey, client);

    gtk_window_move(GTK_WINDOW(window), properties.outer.x, properties.outer.y);
    g_signal_connect(window, "key-press-event", G_CALLBACK(OnFrameKeyPress), nullptr);
    if (properties.onDestroyed)
        ConnectSignal<void>(window, "destroy", properties.onDestroyed);
    if (mainFrame)
        g_object_remove_weak_pointer(G_OBJECT(mainFrame), reinterpret_cast<gpointer*>(&mainFrame));
    mainFrame = window;
    g_object_add_weak_pointer(G_OBJECT(mainFrame), reinterpret_cast<gpointer*>(&mainFrame));
    return AsControl(window);
}

void ShowWindow(Control* window)
{
    if (window)
        gtk_widget_show(AsWidget(window));
}

void DestroyWindow(Control* window)
{
    if (window)
        gtk_widget_destroy(AsWidget(window));
}

GtkWidget* PlaneFor(const Placement& placement)
{
    if (!placement.container || placement.page < 0)
        return nullptr;
    GObject* container = G_OBJECT(AsWidget(placement.container));
    if (auto* client = static_cast<GtkWidget*>(g_object_get_data(container, kClientKey)))
        return placement.page == 0 ? client : nullptr;
    if (auto* pages = static_cast<std::vector<GtkWidget*>*>(g_object_get_data(container, kPagesKey))) {
        if (placement.page < static_cast<int>(pages->size()))
            return (*pages)[placement.page];
    }
    return nullptr;
}

Control* PutControl(GtkWidget* plane, const Placement& placement, GtkWidget* widget)
{
    gtk_widget_set_name(widget, placement.name.c_str());
    if (!placement.accessibleName.empty())
        atk_object_set_name(gtk_widget_get_accessible(widget), placement.accessibleName.c_str());
    const Rect& rect = placement.rect;
    PlanePut(plane, widget, {rect.x, rect.y, rect.width, rect.height}, Stacking::BeneathOthers);
    gtk_widget_show(widget);
    return AsControl(widget);
}

Control* CreateTabControl(const Placement& placement, std::span<const std::string> pageTitles)
{
    GtkWidget* plane = PlaneFor(placement);
    if (!plane || pageTitles.empty())
        return nullptr;
    const int width = placement.rect.width;
    const int height = placement.rect.height;
    // The tabs lie beneath one layer per page; each layer spans the whole control, tab strip
    // included, so that its controls sit where the layout puts them. Layers have no window, so
    // clicks between the controls reach the tabs.
    GtkWidget* tabs = NewPlane(width, height, OwnWindow::Yes);
    GtkWidget* notebook = gtk_notebook_new();
    gtk_notebook_set_tab_pos(GTK_NOTEBOOK(notebook), GTK_POS_TOP);
    PlanePut(tabs, notebook, {0, 0, width, height}, Stacking::AboveOthers);
    // The tab control owns the list of its page layers.
    auto& pages = AttachOwned(tabs, kPagesKey, std::make_unique<std::vector<GtkWidget*>>());
    for (const std::string& title : pageTitles) {
        GtkWidget* emptyPage = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_show(emptyPage);
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), emptyPage, gtk_label_new(title.c_str()));
        GtkWidget* layer = NewPlane(width, height, OwnWindow::No);
        PlanePut(tabs, layer, {0, 0, width, height}, Stacking::AboveOthers);
        gtk_widget_set_visible(layer, pages.empty());
        pages.push_back(layer);
    }
    gtk_widget_show(notebook);
    if (!placement.accessibleName.empty())
        atk_object_set_name(gtk_widget_get_accessible(notebook), placement.accessibleName.c_str());
    ConnectSignal<void, GtkWidget*, guint>(notebook, "switch-page", [pages = &pages](GtkWidget*, guint selected) {
        for (size_t page = 0; page < pages->size(); ++page)
            gtk_widget_set_visible((*pages)[page], page == selected);
    });
    return PutControl(plane, placement, tabs);
}

Control* CreatePushButton(const Placement& placement, const std::string& caption, std::function<void()> onClick)
{
    GtkWidget* plane = PlaneFor(placement);
    if (!plane)
        return nullptr;
    GtkWidget* button = gtk_button_new_with_label(caption.c_str());
    if (onClick)
        ConnectSignal<void>(button, "clicked", std::move(onClick));
    return PutControl(plane, placement, button);
}

Control* CreateEditBox(const Placement& placement)
{
    GtkWidget* plane = PlaneFor(placement);
    if (!plane)
        return nullptr;
    GtkWidget* entry = gtk_entry_new();
    // Its width comes from the layout alone.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 0);
    return PutControl(plane, placement, entry);
}

}  // namespace platform::ui
