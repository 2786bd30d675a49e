// Built with UTF-8 literals: the layout's code page 936 names are converted before comparing.
// The main window on a display of its own, with the real web view against the bundled local
// server on 127.0.0.1:8713. Clicks go through the X server to the window, not to the widgets.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/main_window_layout.h"
#include "platform/platform.h"
#include "platform/ui.h"
#include "runtime/runtime.h"
#include "tests/support/event_pump.h"
#include "tests/support/program_runner.h"
#include "tests/support/text_and_files.h"
#include "tests/support/web_view_in.h"
#include "tests/support/widget_tree.h"

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using namespace std::chrono_literals;

// Outer size of the window, frame included; the client area is 936 x 676, which leaves 3 pixels of
// frame on each side and at the bottom and 26 above for the caption.
constexpr int kOuterWidth = 942;
constexpr int kOuterHeight = 705;
// Request lines as the server's log begins them; the trailing space stops a longer path such as
// /flash/about.htm?x from counting.
const std::string kStartPage = "GET /flash/130342.htm ";
const std::string kAboutPage = "GET /flash/about.htm ";
const std::string kEmblem = "GET /flash/sprite.svg ";

// Layout names are converted so they compare with GTK widget names, which are UTF-8.
std::string NameOf(const ControlRow& row)
{
    return platform::AnsiToUtf8(row.name);
}

Display* XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// Every event that the X server has for us so far, handled.
void SettleEvents()
{
    // XSync makes the X server handle the faked input and send its events before the loop below
    // drains every pending GLib source without blocking.
    XSync(XDisplay(), False);
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

std::vector<GtkWidget*> WidgetsNamed(GtkWidget* root, const std::string& name)
{
    std::vector<GtkWidget*> found;
    // Matches on the GTK widget name and returns every match, so callers can check that a name is
    // unique.
    for (GtkWidget* widget : Descendants(root))
        if (name == gtk_widget_get_name(widget))
            found.push_back(widget);
    return found;
}

GtkNotebook* NotebookOf(GtkWidget* tabControl)
{
    // Returns the first notebook found among the widget's descendants, or null when it holds none.
    for (GtkWidget* widget : Descendants(tabControl))
        if (GTK_IS_NOTEBOOK(widget))
            return GTK_NOTEBOOK(widget);
    return nullptr;
}

std::vector<std::string> TabTitles(GtkNotebook* notebook)
{
    std::vector<std::string> titles;
    // Titles in page order, so they compare directly with the layout's caption lines.
    for (int page = 0; page < gtk_notebook_get_n_pages(notebook); ++page)
        titles.emplace_back(gtk_notebook_get_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, page)));
    return titles;
}

GtkFileChooserDialog* ShownFileChooser()
{
    // Only mapped windows count, so a chooser already hidden after a response is not returned.
    for (GtkWindow* window : ToplevelWindows(Toplevels::Mapped))
        if (GTK_IS_FILE_CHOOSER_DIALOG(window))
            return GTK_FILE_CHOOSER_DIALOG(window);
    return nullptr;
}

// What pages/downloads_unasked.htm asks for every 150 ms.
const std::string kUnaskedDownload = "GET /attachment?unasked ";

// A press and release of the first button at a point of the window, through the X server's
// test extension: the pointer moves there first, so whatever lies on top there gets the click.
void PointAt(GtkWidget* window, int x, int y)
{
    // The origin is the window's position on the root window; adding it turns window coordinates
    // into screen coordinates for XTest.
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
    // Screen -1 means the current screen; the move is settled before any button goes down.
    XTestFakeMotionEvent(XDisplay(), -1, originX + x, originY + y, CurrentTime);
    SettleEvents();
}

void ClickAt(GtkWidget* window, int x, int y)
{
    PointAt(window, x, y);
    Display* display = XDisplay();
    // Press and release are sent and settled one after the other, so GTK sees a separate press and
    // release in that order.
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    SettleEvents();
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    SettleEvents();
}

// Keys pressed in order, released in reverse, as a user types a combination.
void PressKeys(std::initializer_list<KeySym> keys)
{
    Display* display = XDisplay();
    for (KeySym key : keys)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), True, CurrentTime);
    // Released in reverse: for Alt_L then F4, Alt goes down, F4 goes down, F4 comes up, Alt comes
    // up.
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *key), False, CurrentTime);
    SettleEvents();
}

void ClickOn(GtkWidget* widget, int x, int y)
{
    GtkWidget* window = gtk_widget_get_toplevel(widget);
    int windowX = 0;
    int windowY = 0;
    // Coordinates are given in the widget's own space and translated to its top-level window
    // before the click.
    ASSERT_TRUE(gtk_widget_translate_coordinates(widget, window, x, y, &windowX, &windowY));
    ClickAt(window, windowX, windowY);
}

// A widget just shown is mapped at once and laid out at the next frame.
bool LaidOut(GtkWidget* widget)
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    // A mapped widget that has not had its first layout still has a 1 x 1 allocation, so that
    // exact size counts as not yet laid out.
    return gtk_widget_get_mapped(widget) && (allocation.width != 1 || allocation.height != 1);
}

void Click(GtkWidget* widget)
{
    // Waits up to 5 s for the widget to be laid out, since a click on an unplaced widget would
    // land on whatever lies beneath.
    ASSERT_TRUE(PumpUntil([widget] { return LaidOut(widget); }, 5s))
        << gtk_widget_get_name(widget) << " is not on the screen";
    // Clicks the middle of the widget's allocation.
    ClickOn(widget, gtk_widget_get_allocated_width(widget) / 2, gtk_widget_get_allocated_height(widget) / 2);
}

// The local server's request log: each request's head, in order.
class RequestLog {
public:
    explicit RequestLog(std::string path) : path_(std::move(path)) { }
    const std::string& Path() const { return path_; }

    // Splits the log at each blank line: for "GET /a HTTP/1.1\r\nHost: x\r\n\r\n", end is 24, the
    // head is the first 26 characters ending in "Host: x\r\n", and the next start is 28, the
    // text's size.
    std::vector<std::string> Heads() const
    {
        const std::string text = ReadFile(path_);
        std::vector<std::string> heads;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find("\r\n\r\n", start);
            // A head with no blank line yet, still being written, is left out.
            if (end == std::string::npos)
                break;
            heads.push_back(text.substr(start, end + 2 - start));
            start = end + 4;
        }
        return heads;
    }
    std::vector<std::string> HeadsOf(const std::string& requestLineStart) const
    {
        std::vector<std::string> matching;
        for (const std::string& head : Heads())
            if (head.starts_with(requestLineStart))
                matching.push_back(head);
        return matching;
    }
    size_t Count(const std::string& requestLineStart) const { return HeadsOf(requestLineStart).size(); }

private:
    std::string path_;
};

bool HasHeader(const std::string& head, const std::string& name)
{
    // Header names are case-insensitive, so the head is lowered first; names passed in must be
    // lower case. Requiring "\r\n" before the name keeps the request line from matching.
    std::string lower = head;
    for (char& c : lower)
        c = static_cast<char>(g_ascii_tolower(c));
    return lower.find("\r\n" + name + ":") != std::string::npos;
}

// Answers every message box that shows up, from a timeout, as a user would; remembers what it saw.
class MessageBoxAnswerer {
public:
    // What one message box showed: its title, its text and the labels of its own buttons.
    struct Seen {
        std::string caption;
        std::string text;
        std::vector<std::string> buttons;
    };

    // Polls every 20 ms from the default main context, so boxes are answered only while that
    // context is iterated.
    MessageBoxAnswerer() { source_ = g_timeout_add(20, Poll, this); }
    // The source holds this pointer, so it is removed before the object goes.
    ~MessageBoxAnswerer() { g_source_remove(source_); }
    const std::vector<Seen>& Boxes() const { return boxes_; }

private:
    static gboolean Poll(gpointer self)
    {
        auto* answerer = static_cast<MessageBoxAnswerer*>(self);
        for (GtkWindow* window : ToplevelWindows(Toplevels::Mapped)) {
            // Each box is marked with its own pointer as data, so a box still mapped at the next
            // poll is neither recorded nor clicked twice.
            if (!GTK_IS_MESSAGE_DIALOG(window) || g_object_get_data(G_OBJECT(window), "answered"))
                continue;
            g_object_set_data(G_OBJECT(window), "answered", window);
            Seen seen;
            seen.caption = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
            gchar* text = nullptr;
            g_object_get(window, "text", &text, nullptr);
            seen.text = text ? text : "";
            g_free(text);
            GtkWidget* first = nullptr;
            for (GtkWidget* widget : Descendants(GTK_WIDGET(window))) {
                // Title-bar buttons such as close are skipped, as are hidden buttons, so only the
                // box's own answers are listed.
                if (!GTK_IS_BUTTON(widget) || !gtk_widget_get_visible(widget) ||
                    gtk_style_context_has_class(gtk_widget_get_style_context(widget), "titlebutton"))
                    continue;
                seen.buttons.emplace_back(
                    gtk_button_get_label(GTK_BUTTON(widget)) ? gtk_button_get_label(GTK_BUTTON(widget)) : "");
                // The first such button in tree order is the one clicked.
                first = first ? first : widget;
            }
            answerer->boxes_.push_back(seen);
            if (first)
                gtk_button_clicked(GTK_BUTTON(first));
        }
        // Keeps polling for the answerer's whole life.
        return G_SOURCE_CONTINUE;
    }

    guint source_ = 0;
    std::vector<Seen> boxes_;
};

class MainWindowTest : public ::testing::Test {
protected:
    // The runtime starts once for the whole suite, before any window is created.
    static void SetUpTestSuite() { StartRuntime(); }

    void SetUp() override
    {
        // Each test gets a fresh folder and log, so request counts start at zero in every test.
        ASSERT_TRUE(StartLocalServer(server_, QY_LOCAL_SERVER, {"--log", log_.Path()}, folder_.Path()))
            << "the local server did not start on 127.0.0.1:8713";
        ASSERT_TRUE(LoadMainWindowLayout());
        OpenWindow();
    }

    void TearDown() override
    {
        // A test may already have closed the window; destroying it again is skipped.
        if (MainWindowExists())
            gtk_widget_destroy(window_);
    }

    void OpenWindow()
    {
        ASSERT_TRUE(CreateMainWindow());
        std::vector<GtkWidget*> windows;
        // Exactly one top-level named MainWindow must exist, so a window left over from an earlier
        // step fails here.
        for (GtkWindow* window : ToplevelWindows(Toplevels::All))
            if (std::string("MainWindow") == gtk_widget_get_name(GTK_WIDGET(window)))
                windows.push_back(GTK_WIDGET(window));
        ASSERT_EQ(windows.size(), 1u);
        window_ = windows[0];
        ASSERT_FALSE(gtk_widget_get_visible(window_)) << "the window is created hidden";
        // Row 0 of the layout is taken as the web view's control.
        holder_ = Control(MainWindowLayout()[0]);
        // The view is built only once the window shows, so none may exist yet.
        ASSERT_EQ(WebViewIn(holder_), nullptr) << "the web view is built before its window shows";
        ShowMainWindow();
        // Its first page is loaded from the main loop after the view is built, so none is missed here.
        ASSERT_TRUE(PumpUntil([this] { return (view_ = WebViewIn(holder_)) != nullptr; })) << "no web view built";
        // Counters are zeroed after this view exists and before the handler is connected, so they
        // count only this view's loads; a window opened again brings a new view and fresh counts.
        started_ = finished_ = 0;
        g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
        // Waits for the window to be mapped and the start page to finish loading.
        ASSERT_TRUE(PumpUntil([this] { return gtk_widget_get_mapped(window_) && finished_ >= 1; }))
            << "the start page did not load";
    }

    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self)
    {
        auto* test = static_cast<MainWindowTest*>(self);
        // Each comparison adds 1 or 0, so one handler counts both kinds of event.
        test->started_ += event == WEBKIT_LOAD_STARTED;
        test->finished_ += event == WEBKIT_LOAD_FINISHED;
    }

    GtkWidget* Control(const ControlRow& row)
    {
        // Expects exactly one widget with the row's name and returns null when there is none.
        std::vector<GtkWidget*> found = WidgetsNamed(window_, NameOf(row));
        EXPECT_EQ(found.size(), 1u) << NameOf(row);
        return found.empty() ? nullptr : found[0];
    }
    GtkWidget* Control(const std::string& name)
    {
        // Looked up by the UTF-8 form of each layout name.
        for (const ControlRow& row : MainWindowLayout())
            if (NameOf(row) == name)
                return Control(row);
        ADD_FAILURE() << "no control " << name;
        return nullptr;
    }

    // Waits until `count` more page loads than `before` have finished.
    bool WaitForLoads(int before, int count)
    {
        // Also waits for the view to stop loading, so a further load begun after the counted ones
        // is not still running when the caller goes on.
        return PumpUntil([&] { return finished_ >= before + count && !webkit_web_view_is_loading(view_); });
    }

    void ClickAndWaitForLoad(const std::string& button)
    {
        const int before = finished_;
        Click(Control(button));
        ASSERT_TRUE(WaitForLoads(before, 1)) << button;
    }

    // The URI is null before any load; an empty string stands in for it.
    std::string Address() const { return webkit_web_view_get_uri(view_) ? webkit_web_view_get_uri(view_) : ""; }

    void RunScript(const std::string& script)
    {
        // Fire and forget: no callback, so the result and any error are dropped.
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    std::string PageText() { return ::PageText(view_); }

    // The share of the game area that is dark: the demo game's night sky fills it.
    double DarkShare()
    {
        GtkWidget* view = GTK_WIDGET(view_);
        GdkWindow* window = gtk_widget_get_window(view);
        int x = 0;
        int y = 0;
        gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), 0, 0, &x, &y);
        std::unique_ptr<GdkPixbuf, void (*)(gpointer)> shot(
            gdk_pixbuf_get_from_window(gdk_window_get_toplevel(window), x, y, 936, 576), g_object_unref);
        if (!shot)
            return 0.0;
        const int stride = gdk_pixbuf_get_rowstride(shot.get());
        const int channels = gdk_pixbuf_get_n_channels(shot.get());
        const guchar* pixels = gdk_pixbuf_get_pixels(shot.get());
        int dark = 0;
        int total = 0;
        // Samples every 8th pixel in each direction: 72 rows of 117 samples, 8424 in all.
        for (int row = 0; row < 576; row += 8)
            for (int column = 0; column < 936; column += 8) {
                const guchar* pixel = pixels + row * stride + column * channels;
                // A sample is dark when red, green and blue sum to less than 384, an average under
                // 128; for example 40, 40 and 60 sum to 140 and count as dark.
                dark += pixel[0] + pixel[1] + pixel[2] < 3 * 128;
                ++total;
            }
        return static_cast<double>(dark) / total;
    }

    // The selected page of each tab control by name.
    std::map<std::string, int> SelectedPages()
    {
        std::map<std::string, int> pages;
        for (const ControlRow& row : MainWindowLayout())
            if (row.kind == ControlKind::TabControl)
                pages[NameOf(row)] = gtk_notebook_get_current_page(NotebookOf(Control(row)));
        return pages;
    }

    // Shown: on the selected page of its container, which is itself shown.
    static bool ShouldShow(const ControlRow& row, const std::map<std::string, int>& selected)
    {
        // A control with no container sits on the window itself and is always shown.
        if (!row.container)
            return true;
        for (const ControlRow& container : MainWindowLayout())
            if (std::string(container.name) == row.container)
                return selected.at(NameOf(container)) == row.page && ShouldShow(container, selected);
        // A container name missing from the layout means the control is not shown.
        return false;
    }

    void ExpectShownControls(const std::map<std::string, int>& selected, const std::string& when)
    {
        EXPECT_EQ(SelectedPages(), selected) << when;
        for (const ControlRow& row : MainWindowLayout())
            EXPECT_EQ(gtk_widget_get_mapped(Control(row)), ShouldShow(row, selected)) << NameOf(row) << " " << when;
    }

    void ClickTab(const std::string& tabControl, int page)
    {
        GtkNotebook* notebook = NotebookOf(Control(tabControl));
        ASSERT_NE(notebook, nullptr);
        // Clicks the tab's label through the X server, as a user would.
        Click(gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, page)));
    }

    // Brings the page of the row's container to the front, and that of its container's.
    void SelectPageOf(const ControlRow& row)
    {
        if (!row.container)
            return;
        for (const ControlRow& container : MainWindowLayout())
            if (std::string(container.name) == row.container) {
                // The outer page is selected first, since Click waits for an inner tab label to be
                // laid out, and that never happens while it sits on a hidden page.
                SelectPageOf(container);
                GtkNotebook* notebook = NotebookOf(Control(container));
                // The tab is clicked only when it is not already selected.
                if (gtk_notebook_get_current_page(notebook) != row.page)
                    ClickTab(NameOf(container), row.page);
            }
    }

    TemporaryFolder folder_;
    // Declared after folder_ because its path is built from folder_, and members are initialised
    // in declaration order.
    RequestLog log_{folder_.Path() + "/requests.log"};
    std::optional<ChildProcess> server_;
    GtkWidget* window_ = nullptr;
    // Found by the name of layout row 0.
    GtkWidget* holder_ = nullptr;  // the web view control
    WebKitWebView* view_ = nullptr;
    // Load events of the current view since it was built.
    int started_ = 0;
    int finished_ = 0;
};

TEST_F(MainWindowTest, WindowIsFixedCentredAndCarriesTitleClassAndIcon)
{
    Display* display = XDisplay();
    const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(window_));
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, xid, &attributes));
    int left = 0;
    int top = 0;
    Window child;
    // Translating the window's origin to the root window gives its outer position on the screen.
    XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &left, &top, &child);
    const int screenWidth = WidthOfScreen(DefaultScreenOfDisplay(display));
    const int screenHeight = HeightOfScreen(DefaultScreenOfDisplay(display));
    // Outer size exactly, no shadow margin around it, centred with the remainder dropped.
    EXPECT_EQ(attributes.width, kOuterWidth);
    EXPECT_EQ(attributes.height, kOuterHeight);
    // Centred with integer division: on a 1366 x 768 screen, left is (1366 - 942) / 2 = 212 and
    // top is (768 - 705) / 2 = 31, the half pixel dropped.
    EXPECT_EQ(left, (screenWidth - kOuterWidth) / 2);
    EXPECT_EQ(top, (screenHeight - kOuterHeight) / 2);

    // Not resizable: the window manager is told one size only.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, xid, &hints, &supplied));
    // Both a minimum and a maximum size must be supplied, each equal to the outer size.
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.min_width, kOuterWidth);
    EXPECT_EQ(hints.max_width, kOuterWidth);
    EXPECT_EQ(hints.min_height, kOuterHeight);
    EXPECT_EQ(hints.max_height, kOuterHeight);

    // No part of the X window is declared shadow.
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* extents = nullptr;
    // The property holds four 32-bit values (left, right, top, bottom); Xlib returns 32-bit
    // property items as longs, hence the cast below. An absent property leaves extents null and
    // passes.
    XGetWindowProperty(display, xid, XInternAtom(display, "_GTK_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                       &format, &count, &remaining, &extents);
    if (extents) {
        const auto* values = reinterpret_cast<const long*>(extents);
        for (unsigned long index = 0; index < count; ++index)
            EXPECT_EQ(values[index], 0) << "frame extent " << index;
        XFree(extents);
    }

    XClassHint classHint{};
    ASSERT_TRUE(XGetClassHint(display, xid, &classHint));
    // Both the class hint's name and class must be set.
    EXPECT_STREQ(classHint.res_name, "qingyou");
    EXPECT_STREQ(classHint.res_class, "qingyou");
    XFree(classHint.res_name);
    XFree(classHint.res_class);

    EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(window_))), Utf8(u8"霜岭群英录青柚修改器v3.6最新版"));
    EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window_)));
    EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(window_)));
    GList* icons = gtk_window_get_icon_list(GTK_WINDOW(window_));
    // At least one icon must be set on the window.
    EXPECT_GE(g_list_length(icons), 1u);
    g_list_free(icons);

    // The caption has the close button only.
    std::vector<std::string> captionButtons;
    // Caption buttons are told apart by their style classes; only mapped ones count.
    for (GtkWidget* widget : Descendants(window_)) {
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        if (GTK_IS_BUTTON(widget) && gtk_widget_get_mapped(widget) && gtk_style_context_has_class(style, "titlebutton"))
            for (const char* kind : {"close", "minimize", "maximize"})
                if (gtk_style_context_has_class(style, kind))
                    captionButtons.emplace_back(kind);
    }
    EXPECT_EQ(captionButtons, std::vector<std::string>{"close"});
}

TEST_F(MainWindowTest, ControlsSitWhereTheLayoutPutsThem)
{
    // The client area: 936 x 676 below the caption, inside the frame.
    GtkWidget* client = gtk_widget_get_parent(Control(MainWindowLayout()[0]));
    int clientX = -1;
    int clientY = -1;
    ASSERT_TRUE(gtk_widget_translate_coordinates(client, window_, 0, 0, &clientX, &clientY));
    // Inside a 3-pixel frame, with the client's top at 705 - 3 - 676 = 26 below the window's top.
    EXPECT_EQ(clientX, 3);
    EXPECT_EQ(clientY, kOuterHeight - 3 - 676);
    EXPECT_EQ(gtk_widget_get_allocated_width(client), 936);
    EXPECT_EQ(gtk_widget_get_allocated_height(client), 676);

    // Every tab control starts on its first page.
    const std::map<std::string, int> firstPages = SelectedPages();
    for (const auto& [name, page] : firstPages)
        EXPECT_EQ(page, 0) << name;
    ExpectShownControls(firstPages, "at start");

    // Layout names, used below to find the nearest ancestor that is itself a layout control.
    std::set<std::string> controlNames;
    for (const ControlRow& row : MainWindowLayout())
        controlNames.insert(NameOf(row));
    for (const ControlRow& row : MainWindowLayout()) {
        GtkWidget* widget = Control(row);
        ASSERT_NE(widget, nullptr);
        // Show its page, then measure it against its container.
        for (const ControlRow* link = &row; link->container;) {
            for (const ControlRow& container : MainWindowLayout())
                if (std::string(container.name) == link->container) {
                    gtk_notebook_set_current_page(NotebookOf(Control(container)), link->page);
                    link = &container;
                    break;
                }
        }
        ASSERT_TRUE(PumpUntil([widget] { return LaidOut(widget); })) << NameOf(row);

        // Controls without a container are measured against the client area.
        GtkWidget* container = row.container ? Control(platform::AnsiToUtf8(row.container)) : client;
        int x = 0;
        int y = 0;
        ASSERT_TRUE(gtk_widget_translate_coordinates(widget, container, 0, 0, &x, &y)) << NameOf(row);
        EXPECT_EQ(x, row.x) << NameOf(row);
        EXPECT_EQ(y, row.y) << NameOf(row);
        EXPECT_EQ(gtk_widget_get_allocated_width(widget), row.width) << NameOf(row);
        EXPECT_EQ(gtk_widget_get_allocated_height(widget), row.height) << NameOf(row);
        // The nearest control that holds it is the container the layout names.
        GtkWidget* holder = gtk_widget_get_parent(widget);
        // Climbs past GTK's own wrapper widgets until it reaches a widget named like a layout
        // control, or the client area.
        while (holder && holder != client && !controlNames.contains(gtk_widget_get_name(holder)))
            holder = gtk_widget_get_parent(holder);
        EXPECT_EQ(holder, container) << NameOf(row);

        switch (row.kind) {
        case ControlKind::WebView:
            ASSERT_EQ(WebViewIn(widget), view_);
            // Text size step 2 of 5 is the page's own size, and only text grows with it.
            EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view_), 1.0);
            EXPECT_TRUE(webkit_settings_get_zoom_text_only(webkit_web_view_get_settings(view_)));
            // The view inside the control must fill the control's size.
            EXPECT_EQ(gtk_widget_get_allocated_width(GTK_WIDGET(view_)), row.width);
            EXPECT_EQ(gtk_widget_get_allocated_height(GTK_WIDGET(view_)), row.height);
            break;
        case ControlKind::TabControl:
            ASSERT_NE(NotebookOf(widget), nullptr) << NameOf(row);
            // Tab titles must equal the titles split from the row's caption.
            EXPECT_EQ(TabTitles(NotebookOf(widget)), PageTitles(row)) << NameOf(row);
            break;
        case ControlKind::PushButton:
            ASSERT_TRUE(GTK_IS_BUTTON(widget)) << NameOf(row);
            EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(widget))), platform::AnsiToUtf8(row.caption))
                << NameOf(row);
            break;
        case ControlKind::EditBox:
            ASSERT_TRUE(GTK_IS_ENTRY(widget)) << NameOf(row);
            // Edit boxes start editable and empty.
            EXPECT_TRUE(gtk_editable_get_editable(GTK_EDITABLE(widget))) << NameOf(row);
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget)), "") << NameOf(row);
            break;
        }
    }
}

TEST_F(MainWindowTest, TheGamePageIsDrawn)
{
    // Without a GPU the page still reaches the screen.
    EXPECT_TRUE(PumpUntil([&] { return DarkShare() > 0.5; })) << "share of dark pixels: " << DarkShare();
}

TEST_F(MainWindowTest, APageWhoseProcessEndedSaysSoAndRefreshLoadsItAgain)
{
    ASSERT_TRUE(PumpUntil([&] { return DarkShare() > 0.5; })) << "the page was not drawn to begin with";
    // The name matches the 15-character form Linux keeps for a process name.
    const std::vector<pid_t> pages = DescendantsNamed(getpid(), "WebKitWebProces");
    ASSERT_FALSE(pages.empty()) << "no web process";
    // SIGKILL ends each web process at once, so the view sees its page process die with no chance
    // to clean up.
    for (pid_t pid : pages)
        kill(pid, SIGKILL);

    const std::string notice = Utf8(u8"游戏网页已停止运行。点击“刷新游戏”重新载入。");
    std::string shown;
    EXPECT_TRUE(PumpUntil([&] { return (shown = PageText()).find(notice) != std::string::npos; }, 15s))
        << "the view shows: " << shown;
    // Counted just before the refresh, so exactly one more start-page request must follow.
    const size_t requests = log_.Count(kStartPage);
    ClickAndWaitForLoad("按钮11");
    EXPECT_EQ(log_.Count(kStartPage), requests + 1);
    EXPECT_TRUE(Address().ends_with("/flash/130342.htm")) << Address();
    EXPECT_TRUE(PumpUntil([&] { return DarkShare() > 0.5; })) << "share of dark pixels: " << DarkShare();
}

TEST_F(MainWindowTest, AnAddressThePageMayNotOpenKeepsTheGameAndOpensNothing)
{
    // Its search path is meant to catch any call of xdg-open made while it is in place.
    RecordingOpener opener;
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH is swapped before any script runs and put back before the calls are checked.
    setenv("PATH", opener.SearchPath().c_str(), 1);
    const std::string game = Address();
    ASSERT_TRUE(game.ends_with("/flash/130342.htm")) << game;
    const std::string gameText = PageText();
    const char* addresses[] = {
        "file:///etc/passwd",
        "qy-unknown-scheme:open?x=1",
        "mailto:someone@example.com",
    };
    for (const char* address : addresses) {
        const int started = started_;
        // Each address is tried from the page's own script, as a hostile page would.
        RunScript(std::string("location.href = '") + address + "'");
        // A refused address may start no load, so the wait's result is ignored; a further second
        // lets any late navigation show before the checks.
        PumpUntil([&] { return started_ > started; }, 3s);
        PumpFor(1s);
        EXPECT_FALSE(webkit_web_view_is_loading(view_)) << address;
        EXPECT_EQ(Address(), game) << address;
        EXPECT_EQ(PageText(), gameText) << address;
    }
    // 刷新游戏 still loads the game.
    const size_t requests = log_.Count(kStartPage);
    ClickAndWaitForLoad("按钮11");
    EXPECT_EQ(log_.Count(kStartPage), requests + 1);
    EXPECT_EQ(Address(), game);
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(opener.Calls().empty()) << opener.Calls().size() << " calls of xdg-open";
}

TEST_F(MainWindowTest, AfterOneCancelThePageCannotAskAgainUntilTheNextClick)
{
    // The hostile page's source is read from disk and loaded into the view.
    const std::string page = ReadFile(QY_TEST_PAGES "/downloads_unasked.htm");
    ASSERT_FALSE(page.empty());
    // The base URI ties the page to the local server, so its download requests reach it and appear
    // in the log.
    webkit_web_view_load_html(view_, page.c_str(), "http://127.0.0.1:8713/downloads_unasked.htm");
    GtkFileChooserDialog* dialog = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (dialog = ShownFileChooser()) != nullptr; }, 10s)) << "no save dialog";
    // Cancelling the first question is what bars any further unasked one.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    PumpUntil([] { return ShownFileChooser() == nullptr; }, 5s);
    // Attempts so far; the count must keep growing while no dialog shows, proving the page still
    // tries and the program refuses.
    const size_t tried = log_.Count(kUnaskedDownload);
    PumpFor(1500ms);
    EXPECT_EQ(ShownFileChooser(), nullptr) << "asked again without a click";
    EXPECT_GT(log_.Count(kUnaskedDownload), tried) << "the page had stopped trying";

    // A click in the page lets it ask once more, and a cancel there stops it again.
    for (int round = 1; round <= 2; ++round) {
        // A click inside the page at 10,10 is what lets the page ask once more.
        ClickOn(GTK_WIDGET(view_), 10, 10);
        ASSERT_TRUE(PumpUntil([&] { return (dialog = ShownFileChooser()) != nullptr; }, 5s)) << "round " << round;
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        PumpUntil([] { return ShownFileChooser() == nullptr; }, 5s);
        // One more second for any unasked question to appear.
        PumpFor(1s);
        EXPECT_EQ(ShownFileChooser(), nullptr) << "round " << round;
    }
}

TEST_F(MainWindowTest, TabsShowTheirOwnPagesAndKeepThemWhileHidden)
{
    using Pages = std::map<std::string, int>;
    struct Step {
        const char* tabControl;
        int page;
        Pages expected;
    };
    const Step steps[] = {
        {"选择夹2", 3, {{"选择夹1", 0}, {"选择夹2", 3}, {"选择夹3", 0}}},
        {"选择夹1", 1, {{"选择夹1", 1}, {"选择夹2", 3}, {"选择夹3", 0}}},
        {"选择夹3", 2, {{"选择夹1", 1}, {"选择夹2", 3}, {"选择夹3", 2}}},
        // Back to "修改功能": 选择夹2 shows the page chosen there before.
        {"选择夹1", 0, {{"选择夹1", 0}, {"选择夹2", 3}, {"选择夹3", 2}}},
        {"选择夹2", 1, {{"选择夹1", 0}, {"选择夹2", 1}, {"选择夹3", 2}}},
        {"选择夹1", 1, {{"选择夹1", 1}, {"选择夹2", 1}, {"选择夹3", 2}}},
    };
    // Each step clicks one tab and checks every tab control's page and which controls are mapped.
    for (const Step& step : steps) {
        const std::string what = "after a click on page " + std::to_string(step.page) + " of " + step.tabControl;
        ClickTab(step.tabControl, step.page);
        // Waits up to 5 s for the selection to match the step.
        ASSERT_TRUE(PumpUntil([&] { return SelectedPages() == step.expected; }, 5s)) << what;
        // Settled so that mapping changes from the page switch have arrived before they are
        // checked.
        SettleEvents();
        ExpectShownControls(step.expected, what);
    }
}

TEST_F(MainWindowTest, RefreshLoadsThePageShownNowAgain)
{
    // One start-page request so far, from opening the window.
    ASSERT_EQ(log_.Count(kStartPage), 1u);
    const int before = finished_;
    // The page navigates itself by clicking its own link, not through the program.
    webkit_web_view_evaluate_javascript(view_, "document.getElementById('about-link').click()", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_TRUE(WaitForLoads(before, 1));
    ASSERT_TRUE(Address().ends_with("/flash/about.htm")) << Address();
    ASSERT_EQ(log_.Count(kAboutPage), 1u);

    // Each click is a new navigation to the page shown, never back to the start page.
    for (size_t click = 1; click <= 2; ++click) {
        const int startedBefore = started_;
        ClickAndWaitForLoad("按钮11");
        // Each refresh must start exactly one load.
        EXPECT_EQ(started_, startedBefore + 1);
        EXPECT_EQ(log_.Count(kAboutPage), 1 + click);
        // The start page is never requested again.
        EXPECT_EQ(log_.Count(kStartPage), 1u);
        EXPECT_TRUE(Address().ends_with("/flash/about.htm")) << Address();
    }
}

TEST_F(MainWindowTest, ClearCacheEmptiesTheCacheKeepsCookiesAndSaysSo)
{
    // The emblem may be kept for an hour: loading the page again takes it from the cache.
    ASSERT_EQ(log_.Count(kEmblem), 1u);
    ClickAndWaitForLoad("按钮11");
    ASSERT_EQ(log_.Count(kStartPage), 2u);
    // After a reload the emblem count stays 1, which proves it came from the cache.
    ASSERT_EQ(log_.Count(kEmblem), 1u) << "the emblem was not cached to begin with";

    MessageBoxAnswerer answerer;
    const std::string before = Address();
    Click(Control("按钮10"));
    // The answerer records and answers the box, so the test does not block.
    ASSERT_TRUE(PumpUntil([&] { return answerer.Boxes().size() == 1; })) << "no message box";
    EXPECT_EQ(answerer.Boxes()[0].caption, Utf8(u8"信息："));
    EXPECT_EQ(answerer.Boxes()[0].text, Utf8(u8"清理成功"));
    EXPECT_EQ(answerer.Boxes()[0].buttons.size(), 1u);
    // Clearing the cache must not navigate.
    EXPECT_EQ(Address(), before);

    // Fetched anew, not merely checked against a copy kept on disk; the cookie still goes along. The page's script
    // asks for the emblem with an image outside the document, whose request may come after the page's load.
    ClickAndWaitForLoad("按钮11");
    // Waits up to 5 s; the assertion below reports the result.
    PumpUntil([&] { return log_.Count(kEmblem) >= 2; }, std::chrono::milliseconds(5000));
    const std::vector<std::string> emblems = log_.HeadsOf(kEmblem);
    ASSERT_EQ(emblems.size(), 2u) << "the emblem came from the cache after clearing it";
    // A conditional request would mean the browser kept a disk copy and was only checking it.
    EXPECT_FALSE(HasHeader(emblems[1], "if-none-match")) << emblems[1];
    EXPECT_FALSE(HasHeader(emblems[1], "if-modified-since")) << emblems[1];
    const std::vector<std::string> pages = log_.HeadsOf(kStartPage);
    // The reloaded start page still sends the cookie, so clearing the cache kept cookies.
    EXPECT_NE(pages.back().find("qy_visits="), std::string::npos) << pages.back();

    // Every click tells it again.
    Click(Control("按钮10"));
    ASSERT_TRUE(PumpUntil([&] { return answerer.Boxes().size() == 2; })) << "no second message box";
    EXPECT_EQ(answerer.Boxes()[1].text, Utf8(u8"清理成功"));

    // Cache and cookies live in the user's folders.
    EXPECT_TRUE(std::filesystem::exists(std::string(g_get_user_data_dir()) + "/qingyou/cookies.sqlite"));
    // These paths come from GLib's per-user data and cache folders.
    EXPECT_TRUE(std::filesystem::is_directory(std::string(g_get_user_cache_dir()) + "/qingyou"));
}

TEST_F(MainWindowTest, InertButtonsChangeNothingAndShowNothing)
{
    MessageBoxAnswerer answerer;
    const size_t requests = log_.Heads().size();
    const std::string address = Address();
    const int started = started_;
    GtkWidget* edit = Control("编辑框1");
    // Set now, so the checks can show that no button click clears it.
    gtk_entry_set_text(GTK_ENTRY(edit), "12.5");

    int clicked = 0;
    for (const ControlRow& row : MainWindowLayout()) {
        // Buttons with a handler are skipped, except those bound to OnSearchAgainClicked; all
        // others are expected to do nothing.
        if (row.kind != ControlKind::PushButton ||
            (row.clickHandler && std::string(row.clickHandler) != "OnSearchAgainClicked"))
            continue;
        // The button's page is brought forward first, so that the click reaches it.
        SelectPageOf(row);
        const std::map<std::string, int> pages = SelectedPages();
        GtkWidget* button = Control(row);
        // A probe counts clicks, proving that each click really reached its button.
        const gulong probe =
            g_signal_connect_swapped(button, "clicked", G_CALLBACK(+[](int* count) { ++*count; }), &clicked);
        const int before = clicked;
        Click(button);
        EXPECT_EQ(clicked, before + 1) << NameOf(row) << " did not get the click";
        g_signal_handler_disconnect(button, probe);
        // A button must not switch any tab control's page.
        EXPECT_EQ(SelectedPages(), pages) << NameOf(row);
    }
    // At least 20 buttons must have been clicked.
    EXPECT_GE(clicked, 20);
    PumpFor(1s);
    EXPECT_TRUE(answerer.Boxes().empty());
    // No dialog or other window may have appeared.
    EXPECT_EQ(ToplevelWindows(Toplevels::Mapped).size(), 1u);
    EXPECT_EQ(started_, started) << "a button started a navigation";
    EXPECT_EQ(Address(), address);
    // No request may reach the server.
    EXPECT_EQ(log_.Heads().size(), requests);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(edit)), "12.5");
}

TEST_F(MainWindowTest, EarlierControlLiesAboveWhereTheyOverlap)
{
    // 按钮26 and 按钮25 share a strip 8 x 2 pixels on page "缩血3".
    ClickTab("选择夹1", 1);
    ClickTab("选择夹3", 2);
    GtkWidget* above = Control("按钮26");
    GtkWidget* below = Control("按钮25");
    ASSERT_TRUE(PumpUntil([&] { return LaidOut(above) && LaidOut(below); }, 5s));
    int clicks[2] = {0, 0};
    g_signal_connect_swapped(above, "clicked", G_CALLBACK(+[](int* count) { ++*count; }), &clicks[0]);
    g_signal_connect_swapped(below, "clicked", G_CALLBACK(+[](int* count) { ++*count; }), &clicks[1]);
    // A point inside 选择夹3, in its own coordinates, that lies in the strip the two buttons share.
    ClickOn(Control("选择夹3"), 404, 47);
    // Only 按钮26 may get the click.
    EXPECT_EQ(clicks[0], 1);
    EXPECT_EQ(clicks[1], 0);
}

// Answers the message boxes that are up, as a user would; lets a test that waits on one go on.
gboolean AnswerMessageBoxes(gpointer)
{
    // Responds OK to every mapped message dialog; returning G_SOURCE_REMOVE makes a timeout run it
    // just once.
    for (GtkWindow* window : ToplevelWindows(Toplevels::Mapped))
        if (GTK_IS_MESSAGE_DIALOG(window))
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
}

TEST_F(MainWindowTest, ClosingIsNeverRefusedWhateverDialogIsUp)
{
    struct Way {
        const char* name;
        std::function<void(GtkWidget* window)> close;
    };
    // Three ways to close the window: a key combination, the caption's close button, and a request
    // from the window manager.
    const Way ways[] = {
        {"Alt+F4",
         [](GtkWidget* window) {
             // Keys go to the window under the pointer when no window manager sets the focus.
             PointAt(window, gtk_widget_get_allocated_width(window) / 2, 300);
             PressKeys({XK_Alt_L, XK_F4});
         }},
        {"the close button",
         [](GtkWidget* window) {
             // The close button is found by its style class.
             for (GtkWidget* widget : Descendants(window))
                 if (GTK_IS_BUTTON(widget) &&
                     gtk_style_context_has_class(gtk_widget_get_style_context(widget), "close")) {
                     Click(widget);
                     return;
                 }
             ADD_FAILURE() << "no close button";
         }},
        {"the window manager's close request",
         [](GtkWidget* window) { RequestClose(std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(window)))); }},
    };
    // Each holds the keyboard and pointer to itself while it is up.
    enum class Dialog { Nothing, SaveDialog, MessageBox };
    // Each way is tried with no dialog up, with the save dialog of a page download, and with a
    // message box.
    const std::pair<Dialog, const char*> dialogs[] = {
        {Dialog::Nothing, "no dialog"}, {Dialog::SaveDialog, "the page's save dialog"}, {Dialog::MessageBox, "a message box"}};

    // The downloads started, and those that ended cancelled.
    struct Downloads {
        int started = 0;
        int cancelled = 0;
    } downloads;
    // Counts each download that starts and each one that fails as cancelled by the user.
    const gulong started = g_signal_connect(
        webkit_web_view_get_context(view_), "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, Downloads* seen) {
            ++seen->started;
            // Only a failure with the cancelled-by-user error counts as a cancel.
            g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, Downloads* seen) {
                                 seen->cancelled += g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                                                    WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
                             }),
                             seen);
        }),
        &downloads);
    // Three dialogs times three ways make 9 runs, two of which are skipped, so the window closes 7
    // times.
    for (const auto& [dialog, dialogName] : dialogs)
        for (const Way& way : ways) {
            const std::string what = std::string(way.name) + " with " + dialogName + " up";
            // The previous run closed the window, so a new one is opened.
            if (!MainWindowExists())
                OpenWindow();
            ASSERT_TRUE(MainWindowExists());
            GtkWidget* window = window_;
            // Alt+F4 belongs to the window with the keyboard, which the dialog takes while it is up.
            if (dialog != Dialog::Nothing && std::string(way.name) == "Alt+F4")
                continue;
            switch (dialog) {
            case Dialog::Nothing: way.close(window); break;
            case Dialog::SaveDialog:
                // Navigating the view to the attachment starts a download, which shows the save
                // dialog.
                platform::ui::NavigateWebView(reinterpret_cast<platform::ui::Control*>(holder_),
                                              "http://127.0.0.1:8713/attachment?closing");
                ASSERT_TRUE(PumpUntil([] { return ShownFileChooser() != nullptr; }, 10s)) << what;
                // Moved off the caption, as a user would move it, for the close button to be seen.
                gtk_window_move(GTK_WINDOW(ShownFileChooser()), 0, 400);
                PumpFor(300ms);
                way.close(window);
                break;
            case Dialog::MessageBox: {
                // The box waits in a loop of its own: the window is closed from there.
                static const Way* closing = nullptr;
                static GtkWidget* closed = nullptr;
                closing = &way;
                closed = window;
                // Closes the window 500 ms into the message box's own loop.
                g_timeout_add(500, [](gpointer) -> gboolean {
                    closing->close(closed);
                    return G_SOURCE_REMOVE;
                }, nullptr);
                // So that the test goes on where the window stays.
                const guint answer = g_timeout_add(8000, AnswerMessageBoxes, nullptr);
                // Blocks until the box is answered or the window goes.
                platform::ShowMessageBox(Utf8(u8"清理成功"), Utf8(u8"信息："), platform::MessageButtons::Ok,
                                         platform::MessageIcon::Information);
                // Removed so the fallback cannot fire on a later box.
                g_source_remove(answer);
                break;
            }
            }
            EXPECT_TRUE(PumpUntil([] { return !MainWindowExists(); }, 5s)) << what;
            // Any dialog left mapped fails the run, since closing must take it down too.
            EXPECT_TRUE(PumpUntil([] { return ToplevelWindows(Toplevels::Mapped).empty(); }, 5s))
                << what << ": a dialog stayed";
            // Clears any box or chooser left behind before the next run.
            AnswerMessageBoxes(nullptr);
            if (GtkFileChooserDialog* left = ShownFileChooser())
                gtk_dialog_response(GTK_DIALOG(left), GTK_RESPONSE_CANCEL);
        }
    g_signal_handler_disconnect(webkit_web_view_get_context(view_), started);
    // Each download whose question was up when the window closed was cancelled, so nothing was written.
    EXPECT_EQ(downloads.started, static_cast<int>(std::size(ways)) - 1);
    // Each download whose question was up must end cancelled, so nothing is written.
    EXPECT_TRUE(PumpUntil([&] { return downloads.cancelled == downloads.started; }, 5s))
        << downloads.cancelled << " of " << downloads.started << " cancelled";
}

}  // namespace
