#include "platform/platform.h"
#include "platform/windows/ui_win32.h"

#include <commctrl.h>
#include <ole2.h>

namespace platform {
namespace {

bool quitPending = false;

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

}  // namespace platform
