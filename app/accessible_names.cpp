/*
 * Works out what a screen reader hears for one row of a layout, from that row and the rows beside
 * it. Web views, tab controls and push buttons are named from their own row alone. An edit box is
 * named by the title of its page, followed by its rank among the edit boxes that share its
 * container and page, ranked by platform::ui::ReadingOrder over their rectangles.
 */
#include "app/accessible_names.h"

#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace {

using enum ControlKind;

// Takes the first row named like the edit box's container, then the title at the box's page index;
// no such row, or an index past the titles, gives an empty string.
std::string PageTitle(std::span<const ControlRow> rows, const ControlRow& row)
{
    for (const ControlRow& container : rows) {
        if (!SameName(container.name, row.container))
            continue;
        const std::vector<std::string_view> titles = PageTitleTexts(container);
        return row.page >= 0 && row.page < static_cast<int>(titles.size()) ? std::string(titles[row.page]) : "";
    }
    return "";
}

}  // namespace

std::string AccessibleName(std::span<const ControlRow> rows, size_t index)
{
    const ControlRow& row = rows[index];
    switch (row.kind) {
    case WebView: return "游戏网页";
    case TabControl: {
        std::string joined;
        for (std::string_view title : PageTitleTexts(row))
            joined += (joined.empty() ? "" : "、") + std::string(title);
        return joined;
    }
    case PushButton: return row.caption ? row.caption : "";
    case EditBox: break;
    }
    std::vector<size_t> peers;
    std::vector<platform::ui::Rect> rects;
    for (size_t other = 0; other < rows.size(); ++other) {
        const ControlRow& peer = rows[other];
        if (peer.kind == EditBox && SameName(peer.container, row.container) && peer.page == row.page) {
            peers.push_back(other);
            rects.push_back({peer.x, peer.y, peer.width, peer.height});
        }
    }
    // `order` holds positions into `rects`, and so into `peers`, in reading order; `place` is the
    // rank of this row there, and the name counts from 1.
    const std::vector<size_t> order = platform::ui::ReadingOrder(rects);
    size_t place = 0;
    while (place < order.size() && peers[order[place]] != index)
        ++place;
    const std::string page = row.container ? PageTitle(rows, row) : "编辑框";
    return page + " " + std::to_string(place + 1);
}
