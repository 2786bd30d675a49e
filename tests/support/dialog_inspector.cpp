/*
 * Finds the mapped GTK message dialog among the toplevel windows and copies what a user or window
 * manager would see of it into a MessageBoxView: caption, text, icon, message type, window hints,
 * X properties, and the buttons with their shown labels. FindMessageBox does the gathering through
 * the helpers in the anonymous namespace. ButtonLabelled then looks up a button in the view it
 * returned, so the view's buttons and labels must stay index-aligned. SendCloseRequest and
 * PressEscape dismiss the dialog the two ways a user can without pressing a button.
 */
#include "tests/support/dialog_inspector.h"

#include <gdk/gdkx.h>

#include "tests/support/widget_tree.h"

namespace {

// Walks the widget tree depth-first and appends each button to the vector passed through the
// gpointer. It does not descend into a button, so a button nested inside another is not collected.
// gtk_container_forall also visits internal children, which gtk_container_foreach would skip.
void CollectButtons(GtkWidget* widget, gpointer buttons)
{
    // The caption bar's close button is the window's, not one of the box's answers.
    if (GTK_IS_HEADER_BAR(widget))
        return;
    if (GTK_IS_BUTTON(widget))
        static_cast<std::vector<GtkWidget*>*>(buttons)->push_back(widget);
    else if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(GTK_CONTAINER(widget), CollectButtons, buttons);
}

std::string ShownLabel(GtkWidget* button)
{
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    std::string shown;
    // A null label counts as empty. With use-underline on, every underscore is dropped, so
    // "_Cancel" is shown as "Cancel"; with it off, the label is copied as is.
    for (const char* c = label ? label : ""; *c; ++c) {
        if (*c != '_' || !gtk_button_get_use_underline(GTK_BUTTON(button)))
            shown += *c;
    }
    return shown;
}

std::string IconNameOf(GtkMessageDialog* dialog)
{
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* image = gtk_message_dialog_get_image(dialog);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!GTK_IS_IMAGE(image) || gtk_image_get_storage_type(GTK_IMAGE(image)) != GTK_IMAGE_ICON_NAME)
        return {};
    // Only an image set from a named icon has a name; a missing image or one stored another way
    // has already returned empty above.
    const char* name = nullptr;
    gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
    return name ? name : "";
}

// A property of the window's X window as raw 32-bit items (longs, as Xlib hands them out).
std::vector<unsigned long> XProperty(GdkWindow* window, const char* name)
{
    GdkAtom type = GDK_NONE;
    int format = 0;
    int length = 0;
    guchar* data = nullptr;
    std::vector<unsigned long> items;
    // With GDK_NONE as the type, a property of any type is accepted; an absent property makes the
    // call fail and leaves the vector empty.
    if (!gdk_property_get(window, gdk_atom_intern(name, FALSE), GDK_NONE, 0, 64, FALSE, &type, &format, &length,
                          &data))
        return items;
    // Other formats (8 or 16 bit) are not read and give an empty result.
    if (format == 32) {
        // GDK turns atoms into GdkAtoms and leaves other 32-bit items as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        // length comes back in bytes with each 32-bit item widened to a long. On a 64-bit host,
        // for example, two items arrive as 16 bytes, which gives 2 items.
        items.assign(values, values + length / sizeof(unsigned long));
    }
    // data is freed whether or not its items were copied.
    g_free(data);
    return items;
}

// Takes each item of the property as a GdkAtom and turns it into its name. An atom without a name
// gives an empty string, so there is always one entry per item.
std::vector<std::string> AtomNames(GdkWindow* window, const char* name)
{
    std::vector<std::string> names;
    for (unsigned long item : XProperty(window, name)) {
        gchar* atomName = gdk_atom_name(reinterpret_cast<GdkAtom>(item));
        names.emplace_back(atomName ? atomName : "");
        g_free(atomName);
    }
    return names;
}

// True only when the window has a header bar whose custom title is a label, and that label is
// mapped, not ellipsized, and allocated at least its natural width. A header bar with no custom
// label gives false.
bool CaptionWhole(GtkWindow* box)
{
    GtkWidget* bar = gtk_window_get_titlebar(box);
    if (!GTK_IS_HEADER_BAR(bar))
        return false;
    GtkWidget* title = gtk_header_bar_get_custom_title(GTK_HEADER_BAR(bar));
    if (!GTK_IS_LABEL(title))
        return false;
    int natural = 0;
    gtk_widget_get_preferred_width(title, nullptr, &natural);
    return gtk_widget_get_mapped(title) && !pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(title))) &&
        gtk_widget_get_allocated_width(title) >= natural;
}

}  // namespace

unsigned long XWindowOf(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    // Goes to the toplevel first, so any widget inside a window gives that window's XID. A
    // toplevel with no GdkWindow yet, or a backend other than X11, gives 0.
    return window && GDK_IS_X11_WINDOW(window) ? GDK_WINDOW_XID(window) : 0;
}

std::optional<MessageBoxView> FindMessageBox()
{
    GtkWidget* found = nullptr;
    // Keeps the first message dialog in the order ToplevelWindows returns; any later ones are
    // ignored.
    for (GtkWindow* window : ToplevelWindows(Toplevels::Mapped))
        if (!found && GTK_IS_MESSAGE_DIALOG(window))
            found = GTK_WIDGET(window);
    if (!found)
        return std::nullopt;

    MessageBoxView box;
    box.dialog = found;
    const char* title = gtk_window_get_title(GTK_WINDOW(found));
    box.caption = title ? title : "";
    gchar* text = nullptr;
    // g_object_get hands over a newly allocated copy of the text, which is freed once it has been
    // copied into the view.
    g_object_get(found, "text", &text, nullptr);
    box.text = text ? text : "";
    g_free(text);
    box.iconName = IconNameOf(GTK_MESSAGE_DIALOG(found));
    g_object_get(found, "message-type", &box.type, nullptr);
    box.modal = gtk_window_get_modal(GTK_WINDOW(found));
    box.transientFor = gtk_window_get_transient_for(GTK_WINDOW(found));
    box.typeHint = gtk_window_get_type_hint(GTK_WINDOW(found));
    box.resizable = gtk_window_get_resizable(GTK_WINDOW(found));
    box.captionWhole = CaptionWhole(GTK_WINDOW(found));
    // The X properties can only be read once the dialog is realized on an X11 display; otherwise
    // the x fields keep their defaults.
    if (GdkWindow* window = gtk_widget_get_window(found); window && GDK_IS_X11_WINDOW(window)) {
        std::vector<unsigned long> transient = XProperty(window, "WM_TRANSIENT_FOR");
        // WM_TRANSIENT_FOR holds a single window ID; an absent property leaves 0.
        box.xTransientFor = transient.empty() ? 0 : transient[0];
        box.xWindowTypes = AtomNames(window, "_NET_WM_WINDOW_TYPE");
        box.xStates = AtomNames(window, "_NET_WM_STATE");
    }
    // labels is filled in the same order as buttons, and ButtonLabelled depends on that order.
    CollectButtons(found, &box.buttons);
    for (GtkWidget* button : box.buttons)
        box.labels.push_back(ShownLabel(button));
    return box;
}

GtkWidget* ButtonLabelled(const MessageBoxView& box, const std::string& word)
{
    // Matches on a prefix of the shown label, and the first match in tree order wins. For example,
    // "OK" matches a button shown as "OK" or "OKAY", and an empty word matches the first button.
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        if (box.labels[i].starts_with(word))
            return box.buttons[i];
    }
    return nullptr;
}

void SendCloseRequest(GtkWidget* dialog)
{
    // Builds a GDK_DELETE event like the one the window manager delivers and dispatches it through
    // gtk_main_do_event, so the dialog gets delete-event just as for the title bar's close button.
    // The dialog must be realized so that it has a GdkWindow.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    // gdk_event_free drops a reference on the event's window, and the reference taken here
    // balances it.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog)));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void PressEscape(GtkWidget* dialog)
{
    // Esc is bound to the dialog's "close" signal.
    g_signal_emit_by_name(dialog, "close");
}
