// Settings this process gives its toolkit through the environment. Programs it starts for the
// user (the desktop's opener, and the browser that may start behind it) do not inherit them.
#pragma once

#include <glib.h>
#include <unistd.h>

namespace platform {

// Before the toolkit starts. A setting the user has made himself stays as he made it.
void ApplyToolkitSettings();
// This process's environment without what ApplyToolkitSettings added; free with g_strfreev.
GStrv EnvironmentForOtherPrograms();

// The toolkit runs on the process's first thread; other threads leave the window and its events to it.
inline bool OnToolkitThread()
{
    return gettid() == getpid();
}

}  // namespace platform
