/*
 * Draws the engine's frame in the non-client border of edit boxes. After the system's own
 * WM_NCPAINT, it paints the ring between the window and client rectangles off screen and copies
 * only that ring, leaving the text area alone. Focus and enable changes force a frame repaint.
 */
#include "libraries/skin_engine/win32/controls.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>

#include "libraries/skin_engine/win32/paint.h"
#include "libraries/skin_engine/win32/surface.h"

namespace skin::win32 {
namespace {

void PaintEditFrame(HWND hwnd, const Resources& res)
{
    const EntryStyle& style = res.skin.entry;
    RECT window{};
    GetWindowRect(hwnd, &window);
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // The client rectangle is moved into window coordinates, so its left and top give the border
    // thicknesses.
    OffsetRect(&client, origin.x - window.left, origin.y - window.top);
    int width = window.right - window.left, height = window.bottom - window.top;
    // An edit box with no border has nothing to frame.
    if (client.left <= 0 && client.top <= 0 && client.right >= width && client.bottom >= height)
        return;
    const Look& look = !IsWindowEnabled(hwnd) ? style.disabled : GetFocus() == hwnd ? style.focused : style.normal;
    HDC dc = GetWindowDC(hwnd);
    if (dc == nullptr)
        return;
    {
        Canvas canvas(dc, width, height);
        RECT all{0, 0, width, height};
        // The whole area is filled with the look's single colour before the look's own border is
        // painted over it.
        canvas.FillSolid({GetRValue(res.Solid(look)), GetGValue(res.Solid(look)), GetBValue(res.Solid(look))}, all);
        // At least 1 pixel of border, even when the skin asks for 0, and always square.
        canvas.PaintLook(look, all, all, std::max<int>(style.borderWidth, 1), 0, kSquare);
        canvas.CopyAround(dc, client);
    }
    // The canvas is scoped to close before the window DC is released.
    ReleaseDC(hwnd, dc);
}

}  // namespace

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const Resources& res)
{
    switch (message) {
    case WM_NCPAINT: {
        LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        PaintEditFrame(hwnd, res);
        return result;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: {
        LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        if (IsWindow(hwnd))
            RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
        return result;
    }
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace skin::win32
