// What a page asks to use beyond the page itself: the user is asked, and no answer denies.
#include "platform/linux/web_permissions.h"

#include "platform/linux/ui_gtk.h"

namespace platform::ui {

namespace {

const char8_t* PermissionSubject(WebKitPermissionRequest* request)
{
    // Types are held as their get_type functions and called at lookup, because a GType exists only
    // at run time; this keeps the table constexpr.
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
    // The first entry whose type the request is an instance of gives the wording; a request of
    // none of these types gets the general one below.
    for (const auto& [type, subject] : kSubjects)
        if (G_TYPE_CHECK_INSTANCE_TYPE(request, type()))
            return subject;
    return u8"额外的权限";
}

constexpr const char* kRequestKey = "qy-permission-request";

void OnPermissionAnswered(GtkDialog* dialog, int response, gpointer)
{
    // The dialog holds its own reference on the request, taken in OnPermissionRequest and dropped
    // when the dialog is destroyed below.
    auto* request = static_cast<WebKitPermissionRequest*>(g_object_get_data(G_OBJECT(dialog), kRequestKey));
    // Only Yes allows: No, closing the dialog or any other response denies.
    if (response == GTK_RESPONSE_YES)
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Asked like the browser's other dialogs, without holding up the page; no answer denies.
gboolean OnPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer)
{
    // A view not yet in a window has a topmost ancestor that is no toplevel, and the dialog then
    // opens without a parent.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* dialog = gtk_message_dialog_new(
        gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
        Utf8(u8"此网页请求使用%s。是否允许？"), Utf8(PermissionSubject(request)));
    g_object_set_data_full(G_OBJECT(dialog), kRequestKey, g_object_ref(request), g_object_unref);
    g_signal_connect(dialog, "response", G_CALLBACK(OnPermissionAnswered), nullptr);
    gtk_widget_show(dialog);
    // TRUE tells WebKit the request is taken here, so it waits for the dialog's response instead
    // of deciding by itself.
    return TRUE;
}

}  // namespace

void AskBeforePermissions(WebKitWebView* view)
{
    g_signal_connect(view, "permission-request", G_CALLBACK(OnPermissionRequest), nullptr);
}

}  // namespace platform::ui
