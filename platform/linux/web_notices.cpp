// What the game area shows in place of a page that cannot be shown: the view's own notices, in Chinese,
// never WebKit's English error pages.
#include "platform/linux/web_notices.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "abi/trust_bundle.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/ui_gtk.h"
#include "platform/platform.h"

namespace platform::ui {

namespace {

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

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer)
{
    // Ended by the program itself, which loads the page anew: a notice would only race that load.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
        return;
    const char* address = webkit_web_view_get_uri(view);
    ShowNotice(view, "游戏网页已停止运行。点击“刷新游戏”重新载入。", address && *address ? address : "about:blank");
}

// The address whose load WebKit's network side once ended as merely "cancelled", with no other load in its
// place (the next page over https at times, just after one whose certificate was refused), until a page commits.
constexpr const char* kRetriedKey = "qy-load-retried";

void ForgetRetryOnCommit(WebKitWebView*, WebKitLoadEvent event, gpointer retried)
{
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<std::string*>(retried)->clear();
}

// An address WebKit will not show (an unknown scheme, mailto:, a local file) leaves the page where it
// was: WebKit's error page in English would replace the game. A load the network side ended as cancelled
// is tried once more; a load replaced by another is WebKit's own cancel, which shows nothing anyway.
gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, const char* address, GError* error, gpointer retried)
{
    auto& retriedAddress = *static_cast<std::string*>(retried);
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && address && retriedAddress != address) {
        retriedAddress = address;
        webkit_web_view_load_uri(view, address);
        return TRUE;
    }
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

}  // namespace

void ShowNoticesInPlaceOfErrors(WebKitWebView* view)
{
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
    auto& retried = AttachOwned(view, kRetriedKey, std::make_unique<std::string>());
    g_signal_connect(view, "load-changed", G_CALLBACK(ForgetRetryOnCommit), &retried);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), &retried);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnLoadFailedWithTlsErrors), nullptr);
}

}  // namespace platform::ui
