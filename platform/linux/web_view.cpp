// The web view on WebKitGTK: one web context for the program, and a control that builds its view once its
// window is on screen.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/linux/flash_player.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/site_data.h"
#include "platform/linux/ui_gtk.h"
#include "platform/linux/web_downloads.h"
#include "platform/linux/web_notices.h"
#include "platform/linux/web_permissions.h"
#include "platform/linux/web_sandbox.h"
#include "platform/platform.h"
#include "platform/ui.h"

namespace platform::ui {

namespace {

// Text size steps, smallest to largest; step 2 is the page's own size.
constexpr double kTextZoom[] = {0.625, 0.8, 1.0, 1.25, 1.5};

// One web context for the process, so that every web view shares its cache and cookies.
WebKitWebContext* ProgramWebContext()
{
    static GObjectPtr<WebKitWebContext> context = [] {
        GObjectPtr<WebKitWebsiteDataManager> manager = SiteDataManager(g_get_user_data_dir(), g_get_user_cache_dir());
        GObjectPtr<WebKitWebContext> created(webkit_web_context_new_with_website_data_manager(manager.get()));
        webkit_web_context_set_cache_model(created.get(), WEBKIT_CACHE_MODEL_WEB_BROWSER);
        if (SandboxCanStart())
            webkit_web_context_set_sandbox_enabled(created.get(), TRUE);
        else
            std::fputs(Utf8(u8"qingyou: 此系统无法启动网页沙箱（bubblewrap），网页在沙箱外运行\n"), stderr);
        AskBeforeDownloads(created.get());
        InstallFlashPlayer(created.get());
        return created;
    }();
    return context.get();
}

// Building a view sets up WebKit's context and page, and its first page starts the web process, which
// holds the main thread for well over 100 ms. So the control is a holder that builds its view from the
// main loop once the window has gone to the screen, or when asked to start now; until then the text size
// and the address it is given are only noted.
struct PendingView {
    std::string address;  // empty: none noted
    double zoom = kTextZoom[2];
    guint build = 0;  // the idle that builds the view, or 0
};

constexpr const char* kPendingKey = "qy-pending-view";

PendingView* PendingViewOf(GtkWidget* holder)
{
    return static_cast<PendingView*>(g_object_get_data(G_OBJECT(holder), kPendingKey));
}

WebKitWebView* ViewIn(GtkWidget* holder)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(holder));
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// The holder a web view control is, or null.
GtkWidget* HolderOf(Control* control)
{
    GtkWidget* widget = AsWidget(control);
    return widget && PendingViewOf(widget) ? widget : nullptr;
}

WebKitWebView* NewWebView(double zoom)
{
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_zoom_text_only(settings.get(), TRUE);
    // Pages draw in software: a machine without a usable GPU still shows them.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ProgramWebContext(), "settings", settings.get(), nullptr));
    AttachFlashPlayer(view);
    webkit_web_view_set_zoom_level(view, zoom);
    AskBeforePermissions(view);
    WatchForDownloadQuestions(view);
    ShowNoticesInPlaceOfErrors(view);
    return view;
}

// The user's own navigation, until its page commits: a page process that stops answering meanwhile (a movie that
// loops for ever in each frame) would hold it for ever, so that process is ended and the address loaded anew.
constexpr const char* kUserNavigationKey = "qy-user-navigation";

// WebKit reports a process that stops answering only when one of its own messages goes unanswered, which a process
// that answers in the short gaps between endless frames may never do; so the navigation also asks the page for a
// script's result, and a process that gives none in this long is taken for hung.
constexpr guint kUnansweredPingMs = 8000;

struct UserNavigation {
    UserNavigation() = default;
    UserNavigation(const UserNavigation&) = delete;
    UserNavigation& operator=(const UserNavigation&) = delete;
    ~UserNavigation()
    {
        if (pingDeadline)
            g_source_remove(pingDeadline);
    }

    std::string address;  // empty: none waiting
    bool ending = false;  // its hung process is being ended
    guint pingDeadline = 0;  // the time-out of the page's answer, or 0
};

UserNavigation& UserNavigationOf(WebKitWebView* view)
{
    return *static_cast<UserNavigation*>(g_object_get_data(G_OBJECT(view), kUserNavigationKey));
}

void OnUserNavigationCommitted(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<UserNavigation*>(data)->address.clear();
}

void EndHungProcess(WebKitWebView* view, UserNavigation& navigation)
{
    if (navigation.address.empty() || navigation.ending)
        return;
    navigation.ending = true;
    webkit_web_view_terminate_web_process(view);
}

void OnResponsivenessChanged(WebKitWebView* view, GParamSpec*, gpointer data)
{
    if (!webkit_web_view_get_is_web_process_responsive(view))
        EndHungProcess(view, *static_cast<UserNavigation*>(data));
}

gboolean OnPingUnanswered(gpointer data)
{
    auto* view = WEBKIT_WEB_VIEW(data);
    UserNavigation& navigation = UserNavigationOf(view);
    navigation.pingDeadline = 0;
    EndHungProcess(view, navigation);
    return G_SOURCE_REMOVE;
}

// An answer or an error: either way the process is not stuck in a script.
void OnPingAnswered(GObject* source, GAsyncResult* result, gpointer)
{
    auto* view = WEBKIT_WEB_VIEW(source);
    GObjectPtr<JSCValue> answer(webkit_web_view_evaluate_javascript_finish(view, result, nullptr));
    UserNavigation& navigation = UserNavigationOf(view);
    if (navigation.pingDeadline)
        g_source_remove(std::exchange(navigation.pingDeadline, 0));
}

void StartUserNavigation(WebKitWebView* view, const std::string& address)
{
    SetFlashPlayerOn(view, true);
    UserNavigation& navigation = UserNavigationOf(view);
    navigation.address = address;
    if (navigation.pingDeadline)
        g_source_remove(navigation.pingDeadline);
    navigation.pingDeadline = g_timeout_add(kUnansweredPingMs, OnPingUnanswered, view);
    webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, nullptr, OnPingAnswered, nullptr);
    webkit_web_view_load_uri(view, address.c_str());
}

// While a page is shown, its process is asked for a script's result every second. One long wait is let be: the
// Flash player itself stops a movie's script after 15 s, as Flash did, and the page goes on. A page that keeps its
// process from answering for longer, or again (a movie that loops for ever in each frame), is ended and loaded
// again without the player, so that it shows what it shows without Flash; the user's next navigation has it again.
// A page that hangs without the player is left as it is, for the user to load again: never a loop of reloads.
constexpr guint kPageAskEveryMs = 1000;
// A question unanswered this long counts as a stall, and so does each further stretch of this length.
constexpr gint64 kFirstStallUs = gint64(kUnansweredPingMs) * 1000;
constexpr gint64 kFurtherStallUs = 12 * G_USEC_PER_SEC;
constexpr int kStallsBeforeEnding = 2;
constexpr const char* kPageWatchKey = "qy-page-watch";

struct PageWatch {
    PageWatch() = default;
    PageWatch(const PageWatch&) = delete;
    PageWatch& operator=(const PageWatch&) = delete;
    ~PageWatch()
    {
        if (tick)
            g_source_remove(tick);
    }

    guint tick = 0;
    bool asked = false;  // a question waits for its answer
    gint64 nextStallAt = 0;  // monotonic µs when that wait counts as a stall (again)
    int stalls = 0;  // since the page committed
    std::string withoutPlayer;  // the address to load again without the player once its process has ended
};

PageWatch& PageWatchOf(WebKitWebView* view)
{
    return *static_cast<PageWatch*>(g_object_get_data(G_OBJECT(view), kPageWatchKey));
}

void OnPageAnswered(GObject* source, GAsyncResult* result, gpointer)
{
    auto* view = WEBKIT_WEB_VIEW(source);
    GObjectPtr<JSCValue> answer(webkit_web_view_evaluate_javascript_finish(view, result, nullptr));
    PageWatch* watch = static_cast<PageWatch*>(g_object_get_data(G_OBJECT(view), kPageWatchKey));
    if (watch)
        watch->asked = false;
}

gboolean OnPageWatchTick(gpointer data)
{
    auto* view = WEBKIT_WEB_VIEW(data);
    PageWatch& watch = PageWatchOf(view);
    const gint64 now = g_get_monotonic_time();
    if (!watch.asked) {
        watch.asked = true;
        watch.nextStallAt = now + kFirstStallUs;
        webkit_web_view_evaluate_javascript(view, "0", -1, nullptr, nullptr, nullptr, OnPageAnswered, nullptr);
    } else if (now >= watch.nextStallAt) {
        watch.nextStallAt = now + kFurtherStallUs;
        const char* address = webkit_web_view_get_uri(view);
        if (++watch.stalls >= kStallsBeforeEnding && FlashPlayerOn(view) && watch.withoutPlayer.empty() && address &&
            *address) {
            watch.withoutPlayer = address;
            webkit_web_view_terminate_web_process(view);
        }
    }
    return G_SOURCE_CONTINUE;
}

// No question goes to a view on its way out.
void OnPageViewDestroyed(GtkWidget*, gpointer data)
{
    auto& watch = *static_cast<PageWatch*>(data);
    if (watch.tick)
        g_source_remove(std::exchange(watch.tick, 0));
}

void OnPageCommitted(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<PageWatch*>(data)->stalls = 0;
}

gboolean LoadAfterHungProcess(gpointer data)
{
    auto* view = WEBKIT_WEB_VIEW(data);
    PageWatch& watch = PageWatchOf(view);
    const UserNavigation& navigation = UserNavigationOf(view);
    if (!navigation.address.empty()) {
        webkit_web_view_load_uri(view, navigation.address.c_str());
    } else if (!watch.withoutPlayer.empty()) {
        SetFlashPlayerOn(view, false);
        webkit_web_view_load_uri(view, watch.withoutPlayer.c_str());
    }
    watch.withoutPlayer.clear();
    return G_SOURCE_REMOVE;
}

// Loads the address anew from the main loop, once every handler of the ended process has run.
void OnHungProcessEnded(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data)
{
    auto& navigation = *static_cast<UserNavigation*>(data);
    const bool navigationWaits = std::exchange(navigation.ending, false) && !navigation.address.empty();
    if (navigationWaits || !PageWatchOf(view).withoutPlayer.empty())
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, LoadAfterHungProcess, g_object_ref(view), g_object_unref);
}

gboolean BuildView(gpointer data)
{
    GtkWidget* holder = GTK_WIDGET(data);
    PendingView& pending = *PendingViewOf(holder);
    pending.build = 0;
    WebKitWebView* view = NewWebView(pending.zoom);
    UserNavigation& navigation = AttachOwned(view, kUserNavigationKey, std::make_unique<UserNavigation>());
    g_signal_connect(view, "load-changed", G_CALLBACK(OnUserNavigationCommitted), &navigation);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(OnResponsivenessChanged), &navigation);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnHungProcessEnded), &navigation);
    PageWatch& watch = AttachOwned(view, kPageWatchKey, std::make_unique<PageWatch>());
    g_signal_connect(view, "load-changed", G_CALLBACK(OnPageCommitted), &watch);
    g_signal_connect(view, "destroy", G_CALLBACK(OnPageViewDestroyed), &watch);
    watch.tick = g_timeout_add(kPageAskEveryMs, OnPageWatchTick, view);
    gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    const std::string address = std::exchange(pending.address, std::string());
    if (!address.empty())
        webkit_web_view_load_uri(view, address.c_str());
    return G_SOURCE_REMOVE;
}

void OnHolderMapped(GtkWidget* holder, gpointer)
{
    PendingView& pending = *PendingViewOf(holder);
    // By then the request that maps the window has gone out to the display.
    if (!pending.build && !ViewIn(holder))
        pending.build = g_idle_add(BuildView, holder);
}

void OnHolderDestroyed(GtkWidget* holder, gpointer)
{
    PendingView& pending = *PendingViewOf(holder);
    if (pending.build)
        g_source_remove(std::exchange(pending.build, 0));
}

}  // namespace

Control* CreateWebView(const Placement& placement)
{
    GtkWidget* plane = PlaneFor(placement);
    if (!plane)
        return nullptr;
    GtkWidget* holder = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(holder), FALSE);
    AttachOwned(holder, kPendingKey, std::make_unique<PendingView>());
    g_signal_connect(holder, "map", G_CALLBACK(OnHolderMapped), nullptr);
    g_signal_connect(holder, "destroy", G_CALLBACK(OnHolderDestroyed), nullptr);
    return PutControl(plane, placement, holder);
}

void SetWebViewTextSize(Control* webView, int step)
{
    GtkWidget* holder = HolderOf(webView);
    if (!holder)
        return;
    const double zoom = kTextZoom[std::clamp(step, 0, 4)];
    PendingViewOf(holder)->zoom = zoom;
    if (WebKitWebView* view = ViewIn(holder))
        webkit_web_view_set_zoom_level(view, zoom);
}

void NavigateWebView(Control* webView, const std::string& address)
{
    GtkWidget* holder = HolderOf(webView);
    if (!holder)
        return;
    // The user's own navigation ("刷新游戏"): a download it leads to is asked about.
    AskAboutDownloadsAgain();
    if (WebKitWebView* view = ViewIn(holder)) {
        StartUserNavigation(view, address);
    } else {
        PendingViewOf(holder)->address = address;
    }
}

void StartWebViewNow(Control* webView)
{
    GtkWidget* holder = HolderOf(webView);
    if (!holder || ViewIn(holder))
        return;
    if (PendingView& pending = *PendingViewOf(holder); pending.build)
        g_source_remove(std::exchange(pending.build, 0));
    BuildView(holder);
}

std::string WebViewAddress(Control* webView)
{
    GtkWidget* holder = HolderOf(webView);
    if (!holder)
        return "";
    WebKitWebView* view = ViewIn(holder);
    if (!view)
        return PendingViewOf(holder)->address;
    const char* address = webkit_web_view_get_uri(view);
    return address ? address : "";
}

void ClearWebViewCache(Control* webView, std::function<void(CacheCleared)> done)
{
    if (!HolderOf(webView)) {
        done(CacheCleared::No);
        return;
    }
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(ProgramWebContext());
    auto pending = std::make_unique<std::function<void(CacheCleared)>>(std::move(done));
    webkit_website_data_manager_clear(
        manager, WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE), 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(CacheCleared)>> done(
                static_cast<std::function<void(CacheCleared)>*>(data));
            GError* error = nullptr;
            const bool cleared =
                webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
            if (!cleared)
                LogFailure("clearing the cache",
                           Failure{"webkit_website_data_manager_clear", 0, error ? error->message : ""});
            g_clear_error(&error);
            (*done)(cleared ? CacheCleared::Yes : CacheCleared::No);
        },
        pending.release());
}

}  // namespace platform::ui
