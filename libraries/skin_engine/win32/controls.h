// The common controls the engine paints whole or frames: push buttons, tab controls and edit boxes.
#pragma once

#include <windows.h>

#include "libraries/skin_engine/win32/paint.h"
#include "libraries/skin_engine/win32/resources.h"

namespace skin::win32 {

// Push buttons and tab controls: painted whole, the pointer followed, and painted again over the system's drawing.
LRESULT PaintedControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WindowState& st,
                           const Resources& res);
// Edit boxes: the engine's frame around them; their inside comes from WM_CTLCOLOREDIT.
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const Resources& res);

// Each paints its control over the surface behind it, all of its client area `client`.
void PaintButton(Canvas& canvas, HWND hwnd, const RECT& client, const WindowState& st, const Resources& res);
void PaintTabs(Canvas& canvas, HWND hwnd, const RECT& client, const WindowState& st, const Resources& res);

}  // namespace skin::win32
