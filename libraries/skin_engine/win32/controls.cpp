/*
 * Window procedure for subclassed push buttons and tab controls. Both paint entirely into an
 * off-screen Canvas sized to the client area, on WM_PAINT and on WM_PRINTCLIENT alike, and
 * background erasing is skipped because the canvas covers everything. Pointer hover is kept in the
 * shared WindowState, using leave tracking to clear it. On messages where the system control draws
 * itself at once, the default handling runs first and the control is redrawn over it.
 */
#include "libraries/skin_engine/win32/controls.h"

#include <windows.h>
#include <commctrl.h>

#include "libraries/skin_engine/win32/paint.h"
#include "libraries/skin_engine/win32/surface.h"

namespace skin::win32 {
namespace {

// Paints the surface behind first, then the control: tab controls go to PaintTabs and every other
// kind goes to PaintButton.
void PaintControl(HWND hwnd, HDC dc, const WindowState& st, const Resources& res)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    Canvas canvas(dc, client.right, client.bottom);
    PaintSurfaceBehind(canvas, hwnd, client, res.skin);
    if (st.kind == Kind::Tabs)
        PaintTabs(canvas, hwnd, client, st, res);
    else
        PaintButton(canvas, hwnd, client, st, res);

    // Children, such as a tab control's pages, draw themselves: the canvas must not cover them.
    int saved = SaveDC(dc);
    // Each visible child's screen rectangle is converted to this window's client coordinates and
    // cut from the clip region, so the copy leaves the child's area untouched.
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        RECT area{};
        GetWindowRect(child, &area);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&area), 2);
        ExcludeClipRect(dc, area.left, area.top, area.right, area.bottom);
    }
    canvas.CopyTo(dc, 0, 0);
    // Restores the clip region that the exclusions narrowed.
    RestoreDC(dc, saved);
}

// The pointer over a push button, or over which tab: drawn again when that changes.
void FollowPointer(HWND hwnd, LPARAM clientPoint, WindowState& st)
{
    // A button changes state only on the first move after the pointer enters; a tab control
    // changes whenever the tab under the pointer differs, with -1 meaning none.
    int tab = -1;
    if (st.kind == Kind::Tabs) {
        // The casts to short keep negative coordinates negative.
        TCHITTESTINFO hit{{static_cast<short>(LOWORD(clientPoint)), static_cast<short>(HIWORD(clientPoint))}, 0};
        tab = TabCtrl_HitTest(hwnd, &hit);
    }
    bool changed = st.kind == Kind::Tabs ? tab != st.hoverTab : !st.hover;
    if (!changed)
        return;
    st.hover = true;
    st.hoverTab = tab;
    // Requests WM_MOUSELEAVE, which clears the hover state below.
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
    TrackMouseEvent(&track);
    InvalidateRect(hwnd, nullptr, FALSE);
}

}  // namespace

LRESULT PaintedControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WindowState& st, const Resources& res)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc != nullptr)
            PaintControl(hwnd, dc, st, res);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Paints into the device context the caller passes in wParam.
    case WM_PRINTCLIENT: PaintControl(hwnd, reinterpret_cast<HDC>(wParam), st, res); return 0;
    // Claims the erase as done, so the background is not cleared before the canvas is copied over
    // it.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: FollowPointer(hwnd, lParam, st); break;
    case WM_MOUSELEAVE:
        st.hover = false;
        st.hoverTab = -1;
        InvalidateRect(hwnd, nullptr, FALSE);
        break;
    // The system's button draws itself at once on these; the skin goes back over it.
    case BM_SETSTATE:
    case BM_SETCHECK:
    case BM_SETSTYLE:
    case WM_SETTEXT:
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CAPTURECHANGED: {
        LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        // The default handling may have destroyed the window, so it is checked before redrawing.
        if (IsWindow(hwnd))
            Redraw(hwnd);
        return result;
    }
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace skin::win32
