// Shared between the Win32 files of the window layer.
#pragma once

#include "platform/ui.h"
#include "platform/windows/win32.h"

namespace platform::ui {

inline HWND AsWindow(Control* control)
{
    return reinterpret_cast<HWND>(control);
}
inline Control* AsControl(HWND window)
{
    return reinterpret_cast<Control*>(window);
}

// The parent window that a placement names (the main window or a tab control), or nullptr
// when the container or page does not exist.
HWND ParentFor(const Placement& placement);
// Puts a control created hidden on the page of its placement: beneath what is there already, with the
// default GUI font, shown when its page is. nullptr (and the control destroyed) when it cannot be placed.
Control* PutControl(HWND control, const Placement& placement);

// Registers a window class of this program once: true when it is registered.
bool RegisterProgramClass(const wchar_t* name, WNDPROC procedure, int backgroundColour, HICON icon = nullptr,
                          HICON smallIcon = nullptr);

// Tab and Shift+Tab in the main window: the focus goes through the shown controls as they read on the screen,
// wrapping around. True when the message was one of them and is dealt with.
bool HandleTabKey(const MSG& message);
// Tab while the web view holds the focus goes to the page first, for its links and fields: true when the
// page took it, false when the focus should leave it (or `window` is no web view).
bool WebViewTakesTab(HWND window, const MSG& message);

}  // namespace platform::ui
