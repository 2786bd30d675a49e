// Whether WebKit's sandbox can start here, asked of bubblewrap ahead of the first web view.
#include "platform/linux/web_sandbox.h"

#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace platform::ui {

namespace {

// WebKit puts the web process in bubblewrap's namespaces with a system call filter, and ends the
// whole program when bubblewrap cannot make them (no user namespaces, some containers) or the web
// process cannot reach the display from there; so both are tried first.
// The sandboxed web process has no network, not even the abstract sockets, so it reaches an X
// server only through the socket file of a local display; WebKit ends the program when it cannot.
bool DisplayReachableFromSandbox()
{
    const char* display = g_getenv("DISPLAY");
    if (!display || !*display)
        return true;  // Wayland: its socket file is handed in
    std::string_view rest = display;
    if (rest.starts_with("unix:"))
        rest.remove_prefix(4);
    if (!rest.starts_with(':'))
        return false;
    rest.remove_prefix(1);
    const size_t digits = rest.find_first_not_of("0123456789");
    const std::string number(rest.substr(0, digits));
    if (number.empty() || number.size() > 9)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", number.c_str());
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool reached = probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0)
        close(probe);
    return reached;
}

// Asking bubblewrap takes one run of it (50-150 ms on a busy machine), so the toolkit's start
// starts it and the web context, which must set its sandbox before its first helper process,
// waits for the answer.
GPid sandboxProbe = 0;
bool sandboxProbeStarted = false;

}  // namespace

bool SandboxCanStart()
{
    if (!sandboxProbeStarted)
        StartSandboxProbe();
    const GPid probe = std::exchange(sandboxProbe, 0);
    if (probe <= 0)
        return false;
    int status = -1;
    pid_t ended = -1;
    do
        ended = waitpid(probe, &status, 0);
    while (ended < 0 && errno == EINTR);
    g_spawn_close_pid(probe);
    return ended == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void StartSandboxProbe()
{
    if (std::exchange(sandboxProbeStarted, true))
        return;
    constexpr const char* kBubblewrap = "/usr/bin/bwrap";
    if (!DisplayReachableFromSandbox() || !g_file_test(kBubblewrap, G_FILE_TEST_IS_EXECUTABLE) ||
        !g_file_test("/usr/bin/xdg-dbus-proxy", G_FILE_TEST_IS_EXECUTABLE))
        return;
    const char* argv[] = {
        kBubblewrap, "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev",
        "true",      nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &sandboxProbe, &error)) {
        LogFailure("probing the page's sandbox", Failure{"g_spawn_async", 0, error->message});
        g_error_free(error);
        sandboxProbe = 0;
    }
}

}  // namespace platform::ui
