// gallery OUTPUT_FOLDER [NUMBER...]: shows the main window with each skin and saves a picture of it
// as OUTPUT_FOLDER/NN-Name.png. Meant for a private X display; see make_gallery.sh.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "skin/skin_deploy.h"
#include "tools/gallery/gallery_steps.h"
#include "tools/gallery/on_screen.h"

namespace {

bool SavePicture(GtkWidget* window, const std::string& path)
{
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface)
        return false;
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    // From the screen, as a person would see it: the web view's page included.
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), frame.x, frame.y, frame.width, frame.height);
    if (!picture)
        return false;
    bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gallery OUTPUT_FOLDER [NUMBER...]\n");
        return 2;
    }
    // Absolute now: starting the runtime moves the current directory to the program's own.
    std::string folder = std::filesystem::absolute(argv[1]).string();
    const std::vector<int> numbers = SkinNumbers(argc, argv, 2);
    if (!ShowProgramWindow("gallery"))
        return 1;
    Settle(6000);  // the start page loads once; every skin is shown over the same page
    GtkWidget* window = ShownMainWindow();
    if (!window) {
        std::fprintf(stderr, "gallery: the main window is not shown\n");
        return 1;
    }

    int failures = 0;
    for (int number : numbers) {
        ApplySkin(number);
        Settle(700);
        std::string path = folder + "/" + PictureName(number) + ".png";
        if (!SavePicture(window, path)) {
            std::fprintf(stderr, "gallery: cannot save %s\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
