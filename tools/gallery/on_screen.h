// The program's main window on a display, for the pictures of the skins and the test that reads
// the start skin back from the screen.
#pragma once

#include <gtk/gtk.h>

// Lets the toolkit and the web view draw for a while.
inline void Settle(int milliseconds)
{
    gint64 until = g_get_monotonic_time() + gint64{milliseconds} * 1000;
    while (g_get_monotonic_time() < until) {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        g_usleep(10 * 1000);
    }
}

// The main window once it is on the screen: the one shown toplevel with a caption of its own that is no dialog
// (message boxes have a caption bar of their own as well).
inline GtkWidget* ShownMainWindow()
{
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item && !found; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (gtk_widget_get_mapped(GTK_WIDGET(window)) && gtk_window_get_titlebar(window) &&
            gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL)
            found = GTK_WIDGET(window);
    }
    g_list_free(toplevels);
    return found;
}
