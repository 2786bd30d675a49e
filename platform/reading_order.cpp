// The order of controls on the screen, the same on every OS.
#include <algorithm>
#include <vector>

#include "platform/ui.h"

namespace platform::ui {

std::vector<size_t> ReadingOrder(std::span<const Rect> rects)
{
    std::vector<size_t> order(rects.size());
    for (size_t index = 0; index < order.size(); ++index)
        order[index] = index;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rects[a].y < rects[b].y; });
    // Each line from its topmost member; then each line left to right.
    std::vector<int> line(rects.size());
    for (size_t first = 0, at = 0; at < order.size(); ++at) {
        const Rect& top = rects[order[first]];
        const Rect& here = rects[order[at]];
        if (here.y - top.y >= std::min(top.height, here.height) / 2 && here.y != top.y)
            first = at;
        line[order[at]] = static_cast<int>(first);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return line[a] != line[b] ? line[a] < line[b] : rects[a].x < rects[b].x;
    });
    return order;
}

}  // namespace platform::ui
