// Walking the toolkit's widgets from a test: a widget's tree and the toplevel windows.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

// The widget and everything under it, depth first, internal children (a title bar's buttons) included.
inline std::vector<GtkWidget*> Descendants(GtkWidget* root)
{
    std::vector<GtkWidget*> all{root};
    if (GTK_IS_CONTAINER(root))
        gtk_container_forall(
            GTK_CONTAINER(root),
            [](GtkWidget* child, gpointer list) {
                auto& all = *static_cast<std::vector<GtkWidget*>*>(list);
                const std::vector<GtkWidget*> below = Descendants(child);
                all.insert(all.end(), below.begin(), below.end());
            },
            &all);
    return all;
}

// The first of them that `wanted` holds for, or nullptr.
inline GtkWidget* FindWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& wanted)
{
    for (GtkWidget* widget : Descendants(root))
        if (wanted(widget))
            return widget;
    return nullptr;
}

enum class Toplevels { All, Mapped };

// The toplevel windows, in the toolkit's order; Mapped: only those on the screen now.
inline std::vector<GtkWindow*> ToplevelWindows(Toplevels which)
{
    std::vector<GtkWindow*> windows;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next)
        if (which == Toplevels::All || gtk_widget_get_mapped(GTK_WIDGET(item->data)))
            windows.push_back(GTK_WINDOW(item->data));
    g_list_free(toplevels);
    return windows;
}
