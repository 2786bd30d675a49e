// The caption and frame of top-level windows and dialogs: drawn by the engine or coloured by the compositor.
#pragma once

#include <windows.h>

#include "libraries/skin_engine/win32/resources.h"

namespace skin::win32 {

bool SetSystemFrameColours(HWND hwnd, const Resources& res);
// Windows 11's compositor takes caption and frame colours; elsewhere (Windows 10, Wine) the engine draws them,
// which a compositor allows once it is told to leave the frame alone.
FrameDrawing SetUpFrame(HWND hwnd, const Resources& res);
// A frame the engine can draw whole: a caption whose only button is the close button.
bool DrawableFrame(LONG style);
LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WindowState& st, const Resources& res);

}  // namespace skin::win32
