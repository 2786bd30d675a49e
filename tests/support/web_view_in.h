// The WebKit view inside a web view control: the control builds it once its window is on screen.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

#include "tests/support/event_pump.h"

// Null until the control's window was shown and the main loop has built the view.
inline WebKitWebView* WebViewIn(GtkWidget* control)
{
    GtkWidget* child = control && GTK_IS_BIN(control) ? gtk_bin_get_child(GTK_BIN(control)) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// The text the view shows now; empty when the page cannot answer.
inline std::string PageText(WebKitWebView* view)
{
    struct Answer {
        bool done = false;
        std::string text;
    } answer;
    webkit_web_view_evaluate_javascript(
        view, "document.body ? document.body.innerText : ''", -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
                char* text = jsc_value_to_string(value);
                answer->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            answer->done = true;
        },
        &answer);
    // The answer must come before `answer` goes out of scope.
    PumpUntil([&] { return answer.done; }, std::chrono::seconds(60));
    return answer.text;
}
