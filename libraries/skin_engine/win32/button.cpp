/*
 * Paints a push button whole: it picks one Look from the button's state, paints it with the skin's
 * border width and radius, then draws the window text centred on one line inside the border.
 */
#include "libraries/skin_engine/win32/controls.h"

#include <windows.h>

#include <string>

#include "libraries/skin_engine/win32/paint.h"
#include "libraries/skin_engine/win32/surface.h"

namespace skin::win32 {
namespace {

// Disabled wins over pushed, pushed over pointer hover, and hover over keyboard focus, so a
// hovered button with focus shows the hover look.
const Look& ButtonLook(HWND hwnd, const WindowState& st, const ButtonStyle& style)
{
    if (!IsWindowEnabled(hwnd))
        return style.disabled;
    if ((SendMessageW(hwnd, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0)
        return style.pressed;
    if (st.hover)
        return style.hover;
    return GetFocus() == hwnd ? style.focused : style.normal;
}

}  // namespace

void PaintButton(Canvas& canvas, HWND hwnd, const RECT& client, const WindowState& st, const Resources& res)
{
    const ButtonStyle& style = res.skin.button;
    const Look& look = ButtonLook(hwnd, st, style);
    canvas.PaintLook(look, client, client, style.borderWidth, style.radius, kAllCorners);
    std::wstring text = WindowText(hwnd);
    RECT box = client;
    // The text box is inset by the border plus 2 pixels at the sides and by the border alone at
    // top and bottom; a border of 1 gives 3 and 1.
    InflateRect(&box, -(style.borderWidth + 2), -style.borderWidth);
    UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    // Mnemonic underlines are hidden while the window's UI state says accelerators are hidden.
    if ((SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) != 0)
        format |= DT_HIDEPREFIX;
    canvas.Text(text.c_str(), static_cast<int>(text.size()), res.controlFont.get(), look.text, box, format);
}

}  // namespace skin::win32
