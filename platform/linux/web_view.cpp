// The web view on WebKitGTK.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "abi/trust_bundle.h"
#include "platform/linux/flash_player.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/site_data.h"
#include "platform/linux/ui_gtk.h"
#include "platform/linux/web_sandbox.h"
#include "platform/platform.h"
#include "platform/ui.h"

namespace platform::ui {

namespace {

// Text size steps, smallest to largest; step 2 is the page's own size.
constexpr double kTextZoom[] = {0.625, 0.8, 1.0, 1.25, 1.5};

// ---- Downloads: only where the user says, after asking ------------------------------------------

// The one save dialog open now; downloads a page starts meanwhile are cancelled, so a page cannot
// stack up questions.
struct DownloadQuestion {
    GObjectPtr<GtkFileChooserNative> dialog;
    GObjectPtr<WebKitDownload> download;
};
// Never destroyed: a question still open at exit is left to the system, not unreferenced after the toolkit.
DownloadQuestion& asking = *new DownloadQuestion;

// Once the user has turned a download down, the page's further downloads are refused unasked
// until the user's next click in it (or the next address the program loads), so a page cannot
// ask again and again.
bool refusingUnaskedDownloads = false;

std::string DownloadSite(WebKitDownload* download)
{
    WebKitURIResponse* response = webkit_download_get_response(download);
    const char* address = response ? webkit_uri_response_get_uri(response) : nullptr;
    if (!address)
        address = webkit_uri_request_get_uri(webkit_download_get_request(download));
    GUri* parsed = address ? g_uri_parse(address, G_URI_FLAGS_NONE, nullptr) : nullptr;
    std::string site =
        parsed && g_uri_get_host(parsed) && *g_uri_get_host(parsed) ? g_uri_get_host(parsed) : Utf8(u8"此网页");
    if (parsed)
        g_uri_unref(parsed);
    return site;
}

// Ends the question; the download goes to `destination`, or is cancelled when there is none.
void EndDownloadQuestion(const char* destination)
{
    DownloadQuestion question = std::exchange(asking, DownloadQuestion());
    if (!question.dialog)
        return;
    if (destination) {
        // The dialog has asked before replacing a file.
        webkit_download_set_allow_overwrite(question.download.get(), TRUE);
        webkit_download_set_destination(question.download.get(), destination);
    } else {
        webkit_download_cancel(question.download.get());
    }
    g_signal_handlers_disconnect_by_data(question.dialog.get(), question.download.get());
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(question.dialog.get()));
}

void OnDownloadAnswered(GtkNativeDialog* dialog, int response, gpointer)
{
    GObjectPtr<GFile> file(response == GTK_RESPONSE_ACCEPT ? gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))
                                                           : nullptr);
    GCharPtr destination(file ? g_file_get_uri(file.get()) : nullptr);
    refusingUnaskedDownloads = !destination;
    EndDownloadQuestion(destination.get());
}

gboolean OnDecideDestination(WebKitDownload* download, const char* suggestedName, gpointer)
{
    if (asking.dialog || refusingUnaskedDownloads) {
        webkit_download_cancel(download);
        return TRUE;
    }
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* toplevel = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
    const std::string name = suggestedName && *suggestedName ? suggestedName : "download";
    GCharPtr title(g_strdup_printf(Utf8(u8"保存来自 %s 的文件“%s”"), DownloadSite(download).c_str(), name.c_str()));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.get(), toplevel && gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        GTK_FILE_CHOOSER_ACTION_SAVE, Utf8(u8"保存(_S)"), Utf8(u8"取消(_C)"));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    gtk_file_chooser_set_current_folder(chooser, folder ? folder : g_get_home_dir());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    asking = {GObjectPtr(dialog), GObjectPtr(WEBKIT_DOWNLOAD(g_object_ref(download)))};
    g_signal_connect(dialog, "response", G_CALLBACK(OnDownloadAnswered), download);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    // The download waits until the dialog sets its destination or cancels it.
    return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer)
{
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

// WebKit puts the web process in bubblewrap's namespaces with a system call filter, and ends the
// whole program when bubblewrap cannot make them (no user namespaces, some containers) or the web
// process cannot reach the display from there; so both are tried first.
// The sandboxed web process has no network, not even the abstract sockets, so it reaches an X
// server only through the socket file of a local display; WebKit ends the program when it cannot.
bool DisplayReachableFromSandbox()
{
    const char* display = g_getenv("DISPLAY");
    if (!display || !*display)
        return true;  // Wayland: its socket file is handed in
    std::string_view rest = display;
    if (rest.starts_with("unix:"))
        rest.remove_prefix(4);
    if (!rest.starts_with(':'))
        return false;
    rest.remove_prefix(1);
    const size_t digits = rest.find_first_not_of("0123456789");
    const std::string number(rest.substr(0, digits));
    if (number.empty() || number.size() > 9)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool reached = probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0)
        close(probe);
    return reached;
}

// Asking bubblewrap takes one run of it (50-150 ms on a busy machine), so the toolkit's start
// starts it and the web context, which must set its sandbox before its first helper process,
// waits for the answer.
GPid sandboxProbe = 0;
bool sandboxProbeStarted = false;

bool SandboxCanStart()
{
    if (!sandboxProbeStarted)
        StartSandboxProbe();
    const GPid probe = std::exchange(sandboxProbe, 0);
    if (probe <= 0)
        return false;
    int status = -1;
    pid_t ended = -1;
    do
        ended = waitpid(probe, &status, 0);
    while (ended < 0 && errno == EINTR);
    g_spawn_close_pid(probe);
    return ended == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
        g_signal_connect(created.get(), "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
        InstallFlashPlayer(created.get());
        return created;
    }();
    return context.get();
}

const char8_t* PermissionSubject(WebKitPermissionRequest* request)
{
    static constexpr struct {
        GType (*type)();
        const char8_t* subject;
    } kSubjects[] = {
        {webkit_geolocation_permission_request_get_type, u8"你的位置"},
        {webkit_notification_permission_request_get_type, u8"桌面通知"},
        {webkit_user_media_permission_request_get_type, u8"摄像头或麦克风"},
        {webkit_pointer_lock_permission_request_get_type, u8"鼠标指针锁定"},
        {webkit_clipboard_permission_request_get_type, u8"剪贴板"},
        {webkit_device_info_permission_request_get_type, u8"设备信息"},
        {webkit_website_data_access_permission_request_get_type, u8"其他网站的数据"},
        {webkit_media_key_system_permission_request_get_type, u8"受保护的媒体内容"},
    };
    for (const auto& [type, subject] : kSubjects)
        if (G_TYPE_CHECK_INSTANCE_TYPE(request, type()))
            return subject;
    return u8"额外的权限";
}

constexpr const char* kRequestKey = "qy-permission-request";

void OnPermissionAnswered(GtkDialog* dialog, int response, gpointer)
{
    auto* request = static_cast<WebKitPermissionRequest*>(g_object_get_data(G_OBJECT(dialog), kRequestKey));
    if (response == GTK_RESPONSE_YES)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Asked like the browser's other dialogs, without holding up the page; no answer denies.
gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* dialog = gtk_message_dialog_new(
        gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
        Utf8(u8"此网页请求使用%s。是否允许？"), Utf8(PermissionSubject(request)));
    g_object_set_data_full(G_OBJECT(dialog), kRequestKey, g_object_ref(request), g_object_unref);
    g_signal_connect(dialog, "response", G_CALLBACK(OnPermissionAnswered), nullptr);
    gtk_widget_show(dialog);
    return TRUE;
}

// Building a view sets up WebKit's context and page, and its first page starts the web process, which
// holds the main thread for well over 100 ms. So the control is a holder that builds its view from the
// main loop once the window has gone to the screen; until then the text size and the address it is
// given are only noted, and a window never shown builds and loads nothing.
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

void OnViewDestroyed(GtkWidget* widget, gpointer)
{
    // Its window is closing: the question goes with it and nothing is saved.
    if (asking.download && webkit_download_get_web_view(asking.download.get()) == WEBKIT_WEB_VIEW(widget))
        EndDownloadQuestion(nullptr);
}

gboolean OnViewPressed(GtkWidget*, GdkEventButton*, gpointer)
{
    refusingUnaskedDownloads = false;
    return FALSE;
}

// The view's own notices, in place of the page: code page 936 texts, UTF-8 in the page.
void ShowNotice(WebKitWebView* view, const char* notice, const char* address)
{
    const std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                             "<body style=\"font: 16px sans-serif; margin: 48px; background: #fff; color: #000\">"
                             "<p>" +
                             platform::AnsiToUtf8(notice) + "</p></body></html>";
    // Shown as the page's own address, which is what 刷新游戏 loads again.
    webkit_web_view_load_alternate_html(view, html.c_str(), address, nullptr);
}

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer)
{
    const char* address = webkit_web_view_get_uri(view);
    ShowNotice(view, "游戏网页已停止运行。点击“刷新游戏”重新载入。", address && *address ? address : "about:blank");
}

// An address WebKit will not show (an unknown scheme, mailto:, a local file) leaves the page where it
// was: WebKit's error page in English would replace the game.
gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError* error, gpointer)
{
    return error->domain == WEBKIT_POLICY_ERROR;
}

// The bundle SSL_CERT_FILE names is what the update check trusts in place of the system's store: a page
// certificate it vouches for, for the page's own host and port, is good for the game area too.
bool BundleVouchesFor(GTlsCertificate* certificate, GUri* page)
{
    const char* file = std::getenv(kTrustBundleVariable);
    if (!file || !*file)
        return false;
    const TrustBundleFile bundle(file);
    GError* error = nullptr;
    const GObjectPtr<GTlsDatabase> store(
        bundle.Path().empty() ? nullptr : g_tls_file_database_new(bundle.Path().c_str(), &error));
    if (!store) {
        LogFailure("trusting the game page's certificate",
                   Failure{kTrustBundleVariable, 0, error ? error->message : bundle.WhyUnusable()});
        g_clear_error(&error);
        return false;
    }
    const int port = g_uri_get_port(page) > 0 ? g_uri_get_port(page) : 443;
    const GObjectPtr<GSocketConnectable> identity(g_network_address_new(g_uri_get_host(page), guint16(port)));
    const GTlsCertificateFlags flaws =
        g_tls_database_verify_chain(store.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                    identity.get(), nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    const bool vouched = !error && flaws == 0;
    g_clear_error(&error);
    return vouched;
}

// A page whose certificate the system's store does not vouch for: let through when the bundle does, once
// per certificate and host (should the load fail again it ends in the notice, never in a loop of loads);
// otherwise a notice in place of WebKit's English error page.
gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, const char* address, GTlsCertificate* certificate,
                                   GTlsCertificateFlags, gpointer)
{
    struct LetThrough {
        GObjectPtr<GTlsCertificate> certificate;
        std::string host;
    };
    static LetThrough& last = *new LetThrough;
    const UniqueHandle<GUri, g_uri_unref> page(g_uri_parse(address, G_URI_FLAGS_NONE, nullptr));
    const char* host = page ? g_uri_get_host(page.get()) : nullptr;
    const bool again =
        host && last.certificate && last.host == host && g_tls_certificate_is_same(last.certificate.get(), certificate);
    if (host && !again && BundleVouchesFor(certificate, page.get())) {
        last = {GObjectPtr<GTlsCertificate>(G_TLS_CERTIFICATE(g_object_ref(certificate))), host};
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host);
        webkit_web_view_load_uri(view, address);
    } else {
        ShowNotice(view, "游戏网页的安全证书无法验证，为了安全没有打开。点击“刷新游戏”重新载入。", address);
    }
    return TRUE;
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
    g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), nullptr);
    g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroyed), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnViewPressed), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors), nullptr);
    return view;
}

gboolean BuildView(gpointer data)
{
    GtkWidget* holder = GTK_WIDGET(data);
    PendingView& pending = *PendingViewOf(holder);
    pending.build = 0;
    WebKitWebView* view = NewWebView(pending.zoom);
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

void StartSandboxProbe()
{
    if (std::exchange(sandboxProbeStarted, true))
        return;
    constexpr const char* kBubblewrap = "/usr/bin/bwrap";
    if (!DisplayReachableFromSandbox() || !g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE) ||
        !g_file_test("/usr/bin/xdg-dbus-proxy", G_FILE_TEST_IS_EXECUTABLE))
        return;
    const char* argv[] = {
        kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
        "true",      nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &sandboxProbe, &error)) {
        LogFailure("probing the page's sandbox", Failure{"g_spawn_async", 0, error->message});
        g_error_free(error);
        sandboxProbe = 0;
    }
}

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
    refusingUnaskedDownloads = false;
    if (WebKitWebView* view = ViewIn(holder))
        webkit_web_view_load_uri(view, address.c_str());
    else
        PendingViewOf(holder)->address = address;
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
