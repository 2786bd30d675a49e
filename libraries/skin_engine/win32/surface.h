// Which windows, and the surfaces they sit on: what every drawn part lays under itself.
#pragma once

#include <windows.h>

#include <string>

#include "libraries/skin_engine/format/skin_format.h"
#include "libraries/skin_engine/win32/paint.h"
#include "libraries/skin_engine/win32/resources.h"

namespace skin::win32 {

bool ClassIs(HWND hwnd, const wchar_t* name);
// The tab strip's lower edge in the tab control's client coordinates: the page lies below it.
int StripBottom(HWND tabs);

struct Surface {
    const Look* look;
    RECT span;  // where its gradient runs, in the asking window's client coordinates
};

// What a window's client area stands on: a tab control's page, a message box's body or a window's body.
Surface SurfaceOf(HWND hwnd, const Skin& skin);
void PaintSurface(Canvas& canvas, HWND hwnd, const RECT& area, const Skin& skin);
// A control's background: the surface of the window it sits in, at its place there.
void PaintSurfaceBehind(Canvas& canvas, HWND control, const RECT& area, const Skin& skin);
void PaintClient(HWND hwnd, HDC dc, const Resources& res);
std::wstring WindowText(HWND hwnd);
// Drawn again at once through WM_PAINT, so that the system's clipping of siblings and children applies.
void Redraw(HWND hwnd);

// Background colours handed to the controls that draw themselves.
LRESULT ControlColour(HWND hwnd, UINT message, HDC dc, HWND control, const Resources& res);
bool IsControlColour(UINT message);

}  // namespace skin::win32
