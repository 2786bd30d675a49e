#include <glib.h>

#include "platform/linux/toolkit_settings.h"
#include "platform/platform.h"

namespace platform {

void OpenWithDefaultHandler(const std::string& utf8Address)
{
    // An argument vector, no shell; without DO_NOT_REAP_CHILD GLib double-forks, so the
    // opener outlives us and leaves no zombie.
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(utf8Address.c_str()), nullptr};
    g_auto(GStrv) environment = EnvironmentForOtherPrograms();
    GError* error = nullptr;
    // Nothing opened is no error of the program's: it goes on as if the opener had started.
    if (!g_spawn_async(nullptr, argv, environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
        LogFailure("opening an address", Failure{"g_spawn_async", 0, error->message});
        g_error_free(error);
    }
}

}  // namespace platform
