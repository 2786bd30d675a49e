/*
 * Paints a tab control whose tabs run along the top. The strip goes down first, then the page with
 * its border, then each tab. The selected tab is painted last and enlarged so it joins the page.
 */
#include "libraries/skin_engine/win32/controls.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <vector>

#include "libraries/skin_engine/win32/paint.h"
#include "libraries/skin_engine/win32/surface.h"

namespace skin::win32 {
namespace {

// The checked tab last, since it stands out over its neighbours and into the page's edge.
std::vector<int> PaintingOrder(int count, int selected)
{
    // Example: 3 tabs with tab 1 selected paint in the order 0, 2, 1. With no selection (-1), only
    // the unselected tabs are listed.
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
        if (i != selected)
            order.push_back(i);
    if (selected >= 0 && selected < count)
        order.push_back(selected);
    return order;
}

void PaintTab(Canvas& canvas, HWND hwnd, int index, RECT item, const Look& look, bool checked, int stripBottom,
              const Resources& res)
{
    const TabsStyle& style = res.skin.tabs;
    if (checked) {
        // The checked tab grows 2 pixels on each side and 2 upward, though never above the
        // client's top. It reaches one row past the strip into the page's top border.
        InflateRect(&item, 2, 0);
        item.top = std::max<int>(item.top - 2, 0);
        item.bottom = stripBottom + 1;
    }
    canvas.PaintLook(look, item, item, 1, style.radius, kTopCorners);
    if (checked) {
        // That row past the strip is refilled with the fill's end colour, hiding the page border
        // under the tab. An accent bar, if the style has one, sits at the bottom of the tab.
        canvas.FillSolid(FillColourAt(look.fill, 1.0), {item.left + 1, stripBottom, item.right - 1, stripBottom + 1});
        if (style.accentWidth > 0)
            canvas.FillSolid(style.accent,
                             {item.left + 1, stripBottom + 1 - style.accentWidth, item.right - 1, stripBottom + 1});
    }
    wchar_t text[128] = {};
    TCITEMW info{};
    info.mask = TCIF_TEXT;
    info.pszText = text;
    info.cchTextMax = 128;
    // The 128-character buffer cuts off longer labels.
    if (TabCtrl_GetItem(hwnd, index, &info))
        canvas.Text(text, lstrlenW(text), res.controlFont.get(), look.text, item,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

}  // namespace

void PaintTabs(Canvas& canvas, HWND hwnd, const RECT& client, const WindowState& st, const Resources& res)
{
    const TabsStyle& style = res.skin.tabs;
    int stripBottom = StripBottom(hwnd);
    RECT strip{0, 0, client.right, stripBottom};
    canvas.FillShape(style.strip.fill, strip, strip, 0, kSquare);
    RECT page{0, stripBottom, client.right, client.bottom};
    canvas.PaintLook(style.page, page, page, 1, 0, kSquare);

    int selected = TabCtrl_GetCurSel(hwnd);
    for (int i : PaintingOrder(TabCtrl_GetItemCount(hwnd), selected)) {
        RECT item{};
        if (!TabCtrl_GetItemRect(hwnd, i, &item))
            continue;
        bool checked = i == selected;
        const Look& look = checked ? style.checked : i == st.hoverTab ? style.hover : style.normal;
        PaintTab(canvas, hwnd, i, item, look, checked, stripBottom, res);
    }
}

}  // namespace skin::win32
