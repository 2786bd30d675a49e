// Downloads a page starts: saved only where the user says, after asking.
#include "platform/linux/web_downloads.h"

#include <string>
#include <utility>

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/ui_gtk.h"

namespace platform::ui {

namespace {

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

}  // namespace

void AskBeforeDownloads(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(OnDownloadStarted), nullptr);
}

void WatchForDownloadQuestions(WebKitWebView* view)
{
    g_signal_connect(view, "destroy", G_CALLBACK(OnViewDestroyed), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnViewPressed), nullptr);
}

void AskAboutDownloadsAgain()
{
    refusingUnaskedDownloads = false;
}

}  // namespace platform::ui
