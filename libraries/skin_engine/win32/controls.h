// The common controls the engine paints whole or frames: push buttons, tab controls and edit boxes.
#pragma once

#include <windows.h>

#include "libraries/skin_engine/win32/resources.h"

namespace skin::win32 {

void PaintButton(HWND hwnd, HDC dc, const WindowState& st, const Resources& res);
void PaintTabs(HWND hwnd, HDC dc, const WindowState& st, const Resources& res);
// The frame around an edit box; its inside comes from WM_CTLCOLOREDIT.
void PaintEditFrame(HWND hwnd, const Resources& res);

}  // namespace skin::win32
