#include <gtk/gtk.h>
#include <malloc.h>

#include <atomic>
#include <thread>

#include "platform/linux/font_faces.h"
#include "platform/linux/toolkit_settings.h"
#include "platform/linux/web_sandbox.h"
#include "platform/platform.h"

namespace platform {
namespace {

// By then the window has drawn and its page is asked for: start-up's passing allocations (the update documents,
// the skin, the layout) are freed, and what the allocator still holds of them can go back to the system.
constexpr guint kStartUpOverMs = 2000;

GMainLoop* messageLoop = nullptr;
bool quitPending = false;

}  // namespace

bool InitToolkit()
{
    static const bool connected = [] {
        ApplyToolkitSettings();
        DrawBoldChineseFromRegularFaces();
        // A busy X server can turn a connection away for a moment; a start should not fail for that.
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (gtk_init_check(nullptr, nullptr)) {
                // Answered while the update check runs and the window is built.
                ui::StartSandboxProbe();
                return true;
            }
            if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) {
                LogFailure("starting the toolkit",
                           Failure{"gtk_init_check", 0, "no display: DISPLAY and WAYLAND_DISPLAY unset"});
                return false;
            }
            g_usleep(100 * 1000);
        }
        LogFailure("starting the toolkit", Failure{"gtk_init_check", 0, "the display refused every connection"});
        return false;
    }();
    return connected;
}

void RunMessageLoop()
{
    if (quitPending)
        return;
    g_timeout_add(kStartUpOverMs, [](gpointer) {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
    }, nullptr);
    messageLoop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(messageLoop);
    g_main_loop_unref(messageLoop);
    messageLoop = nullptr;
}

void QuitMessageLoop()
{
    quitPending = true;
    if (messageLoop)
        g_main_loop_quit(messageLoop);
}

bool QuitPending()
{
    return quitPending;
}

void DispatchPendingEvents()
{
    if (!OnToolkitThread())
        return;
    while (!quitPending && g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

struct BackgroundWork::State {
    std::atomic<bool> done = false;
    std::thread thread;
};

BackgroundWork::BackgroundWork(std::function<void()> work) : state_(std::make_unique<State>())
{
    state_->thread = std::thread([state = state_.get(), work = std::move(work)] {
        work();
        state->done.store(true, std::memory_order_release);
        // Ends the waiting thread's poll.
        g_main_context_wakeup(nullptr);
    });
}

BackgroundWork::~BackgroundWork()
{
    if (state_->thread.joinable())
        state_->thread.join();
}

void BackgroundWork::Wait(const std::function<void()>& ifStillGoing)
{
    if (!state_->thread.joinable())
        return;
    if (!state_->done.load(std::memory_order_acquire))
        ifStillGoing();
    while (!state_->done.load(std::memory_order_acquire))
        g_main_context_iteration(nullptr, TRUE);
    state_->thread.join();
}

}  // namespace platform
