#include "platform/linux/toolkit_settings.h"

#include <EGL/egl.h>

#include <utility>
#include <vector>

namespace platform {
namespace {

// Nothing here draws with OpenGL: the web view draws pages in software. Left to themselves, GDK
// at its start and WebKit at its first web view still load and try the whole OpenGL stack; on a
// machine without a GPU, GDK's part alone made its start 100 ms longer, and WebKit's hand-over of
// frames as GPU buffers, never used here, kept 3 MB of it in this process.
constexpr std::pair<const char*, const char*> kSettings[] = {
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
};

std::vector<const char*> added;

// libglvnd's choice of EGL drivers, made once per process at its first EGL call, from these or its default folders.
constexpr const char* kEglVendorFiles = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* kEglVendorFolders = "__EGL_VENDOR_LIBRARY_DIRS";

// WebKit's window side still opens an EGL display, only to learn how pages could hand it frames as GPU buffers,
// which this program turns off above. On a machine without a GPU that loads Mesa's software driver and LLVM with
// it: 20 MB of this process, loaded on the main thread inside the first page's load. So this process makes its
// choice with no driver at all, and WebKit takes the software path it takes anyway. The page processes do draw
// with EGL; they are started later, from an environment without the empty list.
void ChooseNoEglDriver()
{
    if (g_getenv(kEglVendorFiles) || g_getenv(kEglVendorFolders))
        return;
    g_setenv(kEglVendorFiles, "", TRUE);
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    g_unsetenv(kEglVendorFiles);
}

}  // namespace

void ApplyToolkitSettings()
{
    for (const auto& [name, value] : kSettings) {
        if (g_getenv(name))
            continue;
        g_setenv(name, value, TRUE);
        added.push_back(name);
    }
    ChooseNoEglDriver();
}

GStrv EnvironmentForOtherPrograms()
{
    GStrv environment = g_get_environ();
    for (const char* name : added)
        environment = g_environ_unsetenv(environment, name);
    return environment;
}

}  // namespace platform
