// The WebKit view inside a web view control: the control builds it once its window is on screen.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// Null until the control's window was shown and the main loop has built the view.
inline WebKitWebView* WebViewIn(GtkWidget* control)
{
    GtkWidget* child = control && GTK_IS_BIN(control) ? gtk_bin_get_child(GTK_BIN(control)) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}
