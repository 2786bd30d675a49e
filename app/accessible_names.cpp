#include "app/accessible_names.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace {

using enum ControlKind;

bool SameName(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// The page titles of a tab control's row, in code page 936.
std::vector<std::string> Titles(const ControlRow& row)
{
    std::vector<std::string> titles;
    std::string_view rest = row.caption ? row.caption : "";
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        titles.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return titles;
}

std::string PageTitle(std::span<const ControlRow> rows, const ControlRow& row)
{
    for (const ControlRow& container : rows) {
        if (!SameName(container.name, row.container))
            continue;
        const std::vector<std::string> titles = Titles(container);
        return row.page >= 0 && row.page < static_cast<int>(titles.size()) ? titles[row.page] : "";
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
        for (const std::string& title : Titles(row))
            joined += (joined.empty() ? "" : "、") + title;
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
    const std::vector<size_t> order = platform::ui::ReadingOrder(rects);
    size_t place = 0;
    while (place < order.size() && peers[order[place]] != index)
        ++place;
    const std::string page = row.container ? PageTitle(rows, row) : "编辑框";
    return page + " " + std::to_string(place + 1);
}
