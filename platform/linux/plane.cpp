/*
 * A GTK container that keeps its children in one vector, bottom first, each at a fixed rectangle
 * given by PlanePut, and allocates them exactly those rectangles whatever they request. The vector
 * sits inside GObject-allocated instance memory, so init builds it by placement new and finalize
 * destroys it by hand. NewPlane decides whether the plane has a GdkWindow of its own, and realize
 * and size_allocate follow that choice for window creation and child coordinates. Tab focus walks
 * the children in ReadingOrder of their rectangles, not in insertion order.
 */
#include "platform/linux/plane.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <new>
#include <vector>

#include "platform/ui.h"

namespace {

// A child and its rectangle, relative to the plane's top-left corner.
struct PlaneChild {
    GtkWidget* widget;
    GdkRectangle rect;
};

}  // namespace

// GtkContainer must stay the first field so that GObject casts between the two types hold.
struct QyPlane {
    GtkContainer parent;
    std::vector<PlaneChild> children;  // bottom first
};

struct QyPlaneClass {
    GtkContainerClass parentClass;
};

G_DEFINE_TYPE(QyPlane, qy_plane, GTK_TYPE_CONTAINER)

namespace {

QyPlane* AsPlane(gpointer instance)
{
    return G_TYPE_CHECK_INSTANCE_CAST(instance, qy_plane_get_type(), QyPlane);
}

void PlaneFinalize(GObject* object)
{
    // GObject frees the instance without running C++ destructors, so the vector is destroyed here
    // before chaining up.
    AsPlane(object)->children.~vector();
    G_OBJECT_CLASS(qy_plane_parent_class)->finalize(object);
}

void PlaneRealize(GtkWidget* widget)
{
    // A windowless plane draws into its parent's window, as any no-window widget does.
    if (!gtk_widget_get_has_window(widget)) {
        GTK_WIDGET_CLASS(qy_plane_parent_class)->realize(widget);
        return;
    }
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    gtk_widget_set_realized(widget, TRUE);

    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.x = allocation.x;
    attributes.y = allocation.y;
    attributes.width = allocation.width;
    attributes.height = allocation.height;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.visual = gtk_widget_get_visual(widget);
    // Exposure events are added so that the new window is redrawn.
    attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK;
    GdkWindow* window =
        gdk_window_new(gtk_widget_get_parent_window(widget), &attributes, GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
    gtk_widget_set_window(widget, window);
    gtk_widget_register_window(widget, window);
}

void PlaneSizeAllocate(GtkWidget* widget, GtkAllocation* allocation)
{
    gtk_widget_set_allocation(widget, allocation);
    // Children are placed in the coordinates of the nearest window.
    GdkPoint origin{allocation->x, allocation->y};
    if (gtk_widget_get_has_window(widget)) {
        origin = {0, 0};
        if (gtk_widget_get_realized(widget))
            gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y, allocation->width,
                                   allocation->height);
    }
    for (const PlaneChild& child : AsPlane(widget)->children) {
        if (!gtk_widget_get_visible(child.widget))
            continue;
        // Themes ask for more room than the layout gives; the layout's size wins.
        GtkRequisition unused;
        // GTK3 expects a size request before each size_allocate; the result is not used.
        gtk_widget_get_preferred_size(child.widget, &unused, nullptr);
        GtkAllocation rect{origin.x + child.rect.x, origin.y + child.rect.y, child.rect.width, child.rect.height};
        gtk_widget_size_allocate(child.widget, &rect);
    }
}

// The plane asks for nothing itself: its size comes only from the size request set in NewPlane,
// and children never enlarge it.
void PlanePreferredSize(GtkWidget*, int* minimum, int* natural)
{
    *minimum = 0;
    *natural = 0;
}

gboolean PlaneDraw(GtkWidget* widget, cairo_t* cr)
{
    // The theme's background goes down first so that the parent class's draw paints the children
    // over it.
    gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, gtk_widget_get_allocated_width(widget),
                          gtk_widget_get_allocated_height(widget));
    return GTK_WIDGET_CLASS(qy_plane_parent_class)->draw(widget, cr);
}

void PlaneForall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data)
{
    // The callback may remove children.
    std::vector<PlaneChild> children = AsPlane(container)->children;
    for (const PlaneChild& child : children)
        callback(child.widget, data);
}

void PlaneRemove(GtkContainer* container, GtkWidget* widget)
{
    std::vector<PlaneChild>& children = AsPlane(container)->children;
    auto found = std::find_if(children.begin(), children.end(),
                              [widget](const PlaneChild& child) { return child.widget == widget; });
    if (found == children.end())
        return;
    // Only removing a visible child changes the layout, so only then is a resize queued.
    const bool wasVisible = gtk_widget_get_visible(widget);
    gtk_widget_unparent(widget);
    children.erase(found);
    if (wasVisible && gtk_widget_get_visible(GTK_WIDGET(container)))
        gtk_widget_queue_resize(GTK_WIDGET(container));
}

// Tab moves through a plane's children as they read on the screen, whatever order they were put in.
gboolean PlaneFocus(GtkWidget* widget, GtkDirectionType direction)
{
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)
        return GTK_WIDGET_CLASS(qy_plane_parent_class)->focus(widget, direction);
    std::vector<GtkWidget*> shown;
    std::vector<platform::ui::Rect> rects;
    // Children of one place keep the order they were put in: a tab strip before its page layers.
    for (const PlaneChild& child : AsPlane(widget)->children) {
        if (!gtk_widget_get_visible(child.widget) || !gtk_widget_is_sensitive(child.widget))
            continue;
        shown.push_back(child.widget);
        rects.push_back({child.rect.x, child.rect.y, child.rect.width, child.rect.height});
    }
    std::vector<GtkWidget*> order;
    // ReadingOrder returns indices into rects, which line up with shown by position.
    for (size_t index : platform::ui::ReadingOrder(rects))
        order.push_back(shown[index]);
    if (direction == GTK_DIR_TAB_BACKWARD)
        std::reverse(order.begin(), order.end());
    auto next = order.begin();
    // The focused child may move focus within itself first; a focused child not in the order
    // (hidden or insensitive) restarts the walk at the first one.
    if (GtkWidget* focused = gtk_container_get_focus_child(GTK_CONTAINER(widget))) {
        next = std::find(order.begin(), order.end(), focused);
        if (next != order.end() && gtk_widget_child_focus(*next, direction))
            return TRUE;
        next = next == order.end() ? order.begin() : next + 1;
    }
    for (; next != order.end(); ++next)
        if (gtk_widget_child_focus(*next, direction))
            return TRUE;
    // FALSE lets the parent move focus out of the plane.
    return FALSE;
}

void PlaneAdd(GtkContainer* container, GtkWidget* widget)
{
    // A child added through gtk_container_add goes on top at an empty rectangle until it is placed
    // again.
    platform::ui::PlanePut(GTK_WIDGET(container), widget, {0, 0, 0, 0}, platform::ui::Stacking::AboveOthers);
}

GType PlaneChildType(GtkContainer*)
{
    return GTK_TYPE_WIDGET;
}

}  // namespace

static void qy_plane_init(QyPlane* plane)
{
    // GObject zero-fills the instance without constructing it. TRUE here is only the default,
    // which NewPlane overwrites.
    new (&plane->children) std::vector<PlaneChild>();
    gtk_widget_set_has_window(GTK_WIDGET(plane), TRUE);
}

static void qy_plane_class_init(QyPlaneClass* planeClass)
{
    G_OBJECT_CLASS(planeClass)->finalize = PlaneFinalize;
    GtkWidgetClass* widgetClass = GTK_WIDGET_CLASS(planeClass);
    widgetClass->realize = PlaneRealize;
    widgetClass->size_allocate = PlaneSizeAllocate;
    widgetClass->get_preferred_width = PlanePreferredSize;
    widgetClass->get_preferred_height = PlanePreferredSize;
    widgetClass->draw = PlaneDraw;
    widgetClass->focus = PlaneFocus;
    gtk_widget_class_set_accessible_role(widgetClass, ATK_ROLE_PANEL);
    GtkContainerClass* containerClass = GTK_CONTAINER_CLASS(planeClass);
    containerClass->add = PlaneAdd;
    containerClass->remove = PlaneRemove;
    containerClass->forall = PlaneForall;
    containerClass->child_type = PlaneChildType;
}

namespace platform::ui {

void PlanePut(GtkWidget* plane, GtkWidget* child, GdkRectangle rect, Stacking stacking)
{
    std::vector<PlaneChild>& children = AsPlane(plane)->children;
    // The vector is kept bottom first: AboveOthers appends and BeneathOthers inserts at the front.
    if (stacking == Stacking::AboveOthers)
        children.push_back({child, rect});
    else
        children.insert(children.begin(), {child, rect});
    // The child's rectangle is recorded before set_parent, so any allocation that follows already
    // finds it.
    gtk_widget_set_parent(child, plane);
}

GtkWidget* NewPlane(int width, int height, OwnWindow ownWindow, const char* styleClass)
{
    GtkWidget* plane = GTK_WIDGET(g_object_new(qy_plane_get_type(), nullptr));
    gtk_widget_set_has_window(plane, ownWindow == OwnWindow::Yes);
    // With both preferred sizes at zero, this request is the only size the plane asks for.
    gtk_widget_set_size_request(plane, width, height);
    if (styleClass)
        gtk_style_context_add_class(gtk_widget_get_style_context(plane), styleClass);
    return plane;
}

}  // namespace platform::ui
