// The program's frame on a display scaled by two (GDK_SCALE=2, set by CTest): the title bar's icon
// must have as many pixels as the rest of the window, not half as many.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/ui.h"
#include "tests/support/event_pump.h"
#include "tests/support/widget_tree.h"

namespace {

// The bar keeps its window buttons among its internal children.
GtkWidget* FindTitleBarIcon(GtkWidget* widget)
{
    return FindWidget(widget, [](GtkWidget* candidate) {
        GtkStyleContext* style = gtk_widget_get_style_context(candidate);
        return GTK_IS_IMAGE(candidate) && gtk_style_context_has_class(style, "titlebutton") &&
            gtk_style_context_has_class(style, "icon");
    });
}

// The icon's pixel width and the scale it is drawn at, from what the image holds.
struct IconPixels {
    int width = 0;
    double scale = 0;
};

IconPixels PixelsOf(GtkImage* image)
{
    switch (gtk_image_get_storage_type(image)) {
    case GTK_IMAGE_SURFACE: {
        cairo_surface_t* surface = nullptr;
        g_object_get(image, "surface", &surface, nullptr);
        IconPixels pixels;
        if (surface && cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
            double y = 0;
            cairo_surface_get_device_scale(surface, &pixels.scale, &y);
            pixels.width = cairo_image_surface_get_width(surface);
        }
        if (surface)
            cairo_surface_destroy(surface);
        return pixels;
    }
    case GTK_IMAGE_PIXBUF:
        // A pixbuf is drawn one pixel to one unit, whatever the window's scale.
        return {gdk_pixbuf_get_width(gtk_image_get_pixbuf(image)), 1};
    default: return {};
    }
}

TEST(TitleBarScale, IconIsDrawnAtTheWindowScale)
{
    if (!std::getenv("DISPLAY") || !platform::InitToolkit())
        GTEST_SKIP() << "needs a display";
    platform::ui::WindowProperties properties{"Qingyou", "MainFrame", {0, 0, 942, 705}, nullptr};
    platform::ui::Control* frame = platform::ui::CreateMainFrame(properties);
    ASSERT_NE(frame, nullptr);
    auto* window = reinterpret_cast<GtkWidget*>(frame);
    platform::ui::ShowWindow(frame);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(window); }));
    PumpFor(std::chrono::milliseconds(200));

    const int scale = gtk_widget_get_scale_factor(window);
    ASSERT_EQ(scale, 2) << "GDK_SCALE=2 did not take";
    GtkWidget* icon = FindTitleBarIcon(window);
    ASSERT_NE(icon, nullptr) << "no icon in the title bar";
    ASSERT_TRUE(gtk_widget_get_mapped(icon));

    // As large as at scale 1 (16 units in its 20-unit place), with twice the pixels.
    IconPixels pixels = PixelsOf(GTK_IMAGE(icon));
    EXPECT_EQ(pixels.scale, scale) << "drawn at 1 pixel per unit on a window of scale " << scale;
    EXPECT_EQ(pixels.width, 16 * scale);
    platform::ui::DestroyWindow(frame);
}

}  // namespace
