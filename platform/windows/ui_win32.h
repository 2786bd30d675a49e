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

}  // namespace platform::ui
