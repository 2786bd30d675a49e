#include "platform/platform.h"
#include "platform/windows/ui_win32.h"

#include <commctrl.h>
#include <ole2.h>

#include <thread>

namespace platform {
namespace {

bool quitPending = false;
// Static initialisation runs on the thread that goes on to run main and the window.
const DWORD windowThread = GetCurrentThreadId();

void Dispatch(MSG& message)
{
    if (ui::HandleTabKey(message))
        return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

}  // namespace

bool InitToolkit()
{
    static const bool ready = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
        InitCommonControlsEx(&controls);
        // The web control is an OLE object on this thread; drag and drop and the clipboard need OLE, not just COM.
        if (const HRESULT started = OleInitialize(nullptr); FAILED(started)) {
            LogFailure("starting the toolkit", Failure{"OleInitialize", static_cast<int>(started)});
            return false;
        }
        if (!GetDesktopWindow()) {
            LogFailure("starting the toolkit", Failure{"GetDesktopWindow", static_cast<int>(GetLastError())});
            return false;
        }
        return true;
    }();
    return ready;
}

void RunMessageLoop()
{
    if (quitPending)
        return;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        Dispatch(message);
}

void QuitMessageLoop()
{
    quitPending = true;
    PostQuitMessage(0);
}

bool QuitPending()
{
    return quitPending;
}

void DispatchPendingEvents()
{
    if (GetCurrentThreadId() != windowThread)
        return;
    MSG message;
    while (!quitPending && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The message loop is the one to end on it: put it back.
            quitPending = true;
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        Dispatch(message);
    }
}

struct BackgroundWork::State {
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread thread;

    ~State() { CloseHandle(done); }
};

BackgroundWork::BackgroundWork(std::function<void()> work) : state_(std::make_unique<State>())
{
    state_->thread = std::thread([state = state_.get(), work = std::move(work)] {
        work();
        SetEvent(state->done);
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
    if (WaitForSingleObject(state_->done, 0) != WAIT_OBJECT_0)
        ifStillGoing();
    // Messages already looked at wake the wait too; a pending quit leaves them for the message loop.
    while (!quitPending) {
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &state_->done, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken != WAIT_OBJECT_0 + 1)
            break;
        DispatchPendingEvents();
    }
    state_->thread.join();
}

}  // namespace platform
