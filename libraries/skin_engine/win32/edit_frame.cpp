#include "libraries/skin_engine/win32/controls.h"

#include <windows.h>

#include <algorithm>

#include "libraries/skin_engine/win32/paint.h"
#include "libraries/skin_engine/win32/surface.h"

namespace skin::win32 {

void PaintEditFrame(HWND hwnd, const Resources& res)
{
    const EntryStyle& style = res.skin.entry;
    RECT window{};
    GetWindowRect(hwnd, &window);
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    OffsetRect(&client, origin.x - window.left, origin.y - window.top);
    int width = window.right - window.left, height = window.bottom - window.top;
    if (client.left <= 0 && client.top <= 0 && client.right >= width && client.bottom >= height)
        return;
    const Look& look = !IsWindowEnabled(hwnd) ? style.disabled : GetFocus() == hwnd ? style.focused : style.normal;
    HDC dc = GetWindowDC(hwnd);
    if (dc == nullptr)
        return;
    {
        Canvas canvas(dc, width, height);
        RECT all{0, 0, width, height};
        canvas.FillSolid({GetRValue(res.Solid(look)), GetGValue(res.Solid(look)), GetBValue(res.Solid(look))}, all);
        canvas.PaintLook(look, all, all, std::max<int>(style.borderWidth, 1), 0, kSquare);
        int saved = SaveDC(dc);
        ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
        canvas.CopyTo(dc, 0, 0);
        RestoreDC(dc, saved);
    }
    ReleaseDC(hwnd, dc);
}

}  // namespace skin::win32
