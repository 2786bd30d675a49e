#include "libraries/skin_engine/win32/surface.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>

namespace skin::win32 {

bool ClassIs(HWND hwnd, const wchar_t* name)
{
    wchar_t buffer[64] = {};
    GetClassNameW(hwnd, buffer, 64);
    return lstrcmpiW(buffer, name) == 0;
}

int StripBottom(HWND tabs)
{
    // With no tabs, or none whose rectangle can be read, the strip has height 0.
    int bottom = 0;
    int count = TabCtrl_GetItemCount(tabs);
    for (int i = 0; i < count; ++i) {
        RECT item{};
        if (TabCtrl_GetItemRect(tabs, i, &item))
            bottom = std::max<int>(bottom, item.bottom);
    }
    return bottom;
}

Surface SurfaceOf(HWND hwnd, const Skin& skin)
{
    // The walk starts at the window itself, so a tab control or top-level window is its own
    // surface. Plain child windows in between are passed over.
    for (HWND owner = hwnd; owner != nullptr; owner = GetAncestor(owner, GA_PARENT)) {
        bool topLevel = (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD) == 0;
        bool tabs = !topLevel && ClassIs(owner, WC_TABCONTROLW);
        if (!topLevel && !tabs)
            continue;
        RECT span{};
        GetClientRect(owner, &span);
        if (tabs)
            span.top = StripBottom(owner);
        MapWindowPoints(owner, hwnd, reinterpret_cast<POINT*>(&span), 2);
        const Look* look = tabs ? &skin.tabs.page : ClassIs(owner, L"#32770") ? &skin.dialog.body : &skin.window.body;
        return {look, span};
    }
    return {&skin.window.body, {}};
}

void PaintSurface(Canvas& canvas, HWND hwnd, const RECT& area, const Skin& skin)
{
    Surface surface = SurfaceOf(hwnd, skin);
    // The window body's first colour goes down opaque first, so a translucent surface look is laid
    // over a known base.
    canvas.FillSolid(skin.window.body.fill.stops.front().colour, area);
    canvas.FillShape(surface.look->fill, area, surface.span, 0, kSquare);
}

void PaintSurfaceBehind(Canvas& canvas, HWND control, const RECT& area, const Skin& skin)
{
    HWND parent = GetParent(control);
    if (parent == nullptr)
        return;
    Surface surface = SurfaceOf(parent, skin);
    // SurfaceOf gives the span in the parent's coordinates; mapping it into the control's keeps
    // the gradient continuous across the control's edges.
    MapWindowPoints(parent, control, reinterpret_cast<POINT*>(&surface.span), 2);
    canvas.FillSolid(skin.window.body.fill.stops.front().colour, area);
    canvas.FillShape(surface.look->fill, area, surface.span, 0, kSquare);
}

std::wstring WindowText(HWND hwnd)
{
    // One extra character leaves room for the terminator GetWindowTextW writes. The string is then
    // cut to the count actually copied, which is 0 on failure.
    std::wstring text(static_cast<size_t>(std::max(GetWindowTextLengthW(hwnd), 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(std::max(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())), 0)));
    return text;
}

void Redraw(HWND hwnd)
{
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void PaintClient(HWND hwnd, HDC dc, const Resources& res)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    Canvas canvas(dc, client.right, client.bottom);
    PaintSurface(canvas, hwnd, client, res.skin);
    canvas.CopyTo(dc, 0, 0);
}

// ---- Background colours handed to the controls that draw themselves ---------------------------------

LRESULT ControlColour(HWND hwnd, UINT message, HDC dc, HWND control, const Resources& res)
{
    const Skin& skin = res.skin;
    const Look* look = SurfaceOf(hwnd, skin).look;
    bool edit = ClassIs(control, L"Edit");
    if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX)
        look = GetFocus() == control ? &skin.entry.focused : &skin.entry.normal;
    else if (message == WM_CTLCOLORSTATIC && edit)  // read-only or disabled edit boxes ask as statics
        look = IsWindowEnabled(control) ? &skin.entry.normal : &skin.entry.disabled;
    // Resources::Brush gives a white stock brush for colours it has no brush for. These looks
    // match the ones MakeResources made brushes for.
    COLORREF colour = res.Solid(*look);
    SetTextColor(dc, ToColorRef(look->text));
    SetBkColor(dc, colour);
    return reinterpret_cast<LRESULT>(res.Brush(colour));
}

bool IsControlColour(UINT message)
{
    // The WM_CTLCOLOR* messages are consecutive values from WM_CTLCOLORMSGBOX to
    // WM_CTLCOLORSTATIC.
    return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

}  // namespace skin::win32
