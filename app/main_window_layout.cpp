/*
 * Holds the main window's control table and the checks and helpers that read it. Each tab control
 * is listed before the controls on its pages, and its caption holds its page titles, one a line.
 * PageTitleTexts splits such a caption, and PageCount, PageTitles and BindLayout build on it.
 * BindLayout walks the rows once, in order, checking each against the rows before it, and fills
 * the handler list that window creation indexes by row.
 */
#include "app/main_window_layout.h"

#include <cstring>
#include <string_view>

#include "runtime/runtime.h"

namespace {

using enum ControlKind;

// clang-format off
constexpr ControlRow kLayout[] = {
    // name              kind        container   page  x    y    w    h    caption  click handler
    {"超文本浏览框1",    WebView,    nullptr,    0,    0,   0,   936, 576, nullptr, nullptr},
    {"选择夹1",          TabControl, nullptr,    0,    0,   576, 928, 100, "修改功能\n缩血功能", nullptr},
    {"选择夹2",          TabControl, "选择夹1",  0,    -7,  19,  903, 80,  "双浮点数修改\n4字节修改\n字组数节修改\n文本修改", nullptr},
    {"选择夹3",          TabControl, "选择夹1",  1,    8,   22,  920, 75,  "缩血1\n缩血2\n缩血3", nullptr},
    // 选择夹2, page "双浮点数修改"
    {"按钮11",   PushButton, "选择夹2", 0, 624, 24, 80,  48, "刷新游戏", "OnRefreshGameClicked"},
    {"按钮10",   PushButton, "选择夹2", 0, 519, 24, 80,  48, "清理缓存", "OnClearCacheClicked"},
    {"按钮2",    PushButton, "选择夹2", 0, 376, 32, 64,  32, "修改",     nullptr},
    {"按钮1",    PushButton, "选择夹2", 0, 143, 32, 64,  32, "修改",     nullptr},
    {"编辑框4",  EditBox,    "选择夹2", 0, 248, 48, 120, 20, nullptr,    nullptr},
    {"编辑框3",  EditBox,    "选择夹2", 0, 249, 26, 120, 20, nullptr,    nullptr},
    {"编辑框2",  EditBox,    "选择夹2", 0, 16,  48, 120, 20, nullptr,    nullptr},
    {"编辑框1",  EditBox,    "选择夹2", 0, 15,  25, 120, 20, nullptr,    nullptr},
    // 选择夹2, page "4字节修改"
    {"按钮6",    PushButton, "选择夹2", 1, 384, 48, 80,  24, "还原",     nullptr},
    {"按钮5",    PushButton, "选择夹2", 1, 384, 24, 80,  24, "修改",     nullptr},
    {"编辑框8",  EditBox,    "选择夹2", 1, 256, 48, 120, 20, nullptr,    nullptr},
    {"编辑框7",  EditBox,    "选择夹2", 1, 256, 25, 120, 20, nullptr,    nullptr},
    {"按钮4",    PushButton, "选择夹2", 1, 135, 50, 80,  24, "还原",     nullptr},
    {"按钮3",    PushButton, "选择夹2", 1, 135, 25, 80,  24, "修改",     nullptr},
    {"编辑框6",  EditBox,    "选择夹2", 1, 10,  48, 120, 20, nullptr,    nullptr},
    {"编辑框5",  EditBox,    "选择夹2", 1, 10,  27, 120, 20, nullptr,    nullptr},
    // 选择夹2, page "字组数节修改"
    {"按钮7",    PushButton, "选择夹2", 2, 349, 25, 80,  40, "修改",     nullptr},
    {"编辑框10", EditBox,    "选择夹2", 2, 12,  48, 328, 20, nullptr,    nullptr},
    {"编辑框9",  EditBox,    "选择夹2", 2, 13,  24, 328, 20, nullptr,    nullptr},
    // 选择夹2, page "文本修改"
    {"按钮9",    PushButton, "选择夹2", 3, 384, 32, 64,  32, "修改",     nullptr},
    {"按钮8",    PushButton, "选择夹2", 3, 144, 32, 64,  32, "修改",     nullptr},
    {"编辑框14", EditBox,    "选择夹2", 3, 256, 48, 120, 20, nullptr,    nullptr},
    {"编辑框13", EditBox,    "选择夹2", 3, 256, 24, 120, 20, nullptr,    nullptr},
    {"编辑框12", EditBox,    "选择夹2", 3, 16,  48, 120, 20, nullptr,    nullptr},
    {"编辑框11", EditBox,    "选择夹2", 3, 16,  24, 120, 20, nullptr,    nullptr},
    // 选择夹3, page "缩血1"
    {"按钮16",   PushButton, "选择夹3", 0, 352, 48, 56,  24, "解除",         nullptr},
    {"按钮15",   PushButton, "选择夹3", 0, 264, 48, 56,  24, "锁定",         nullptr},
    {"按钮14",   PushButton, "选择夹3", 0, 384, 24, 80,  24, "修改",         nullptr},
    {"编辑框17", EditBox,    "选择夹3", 0, 272, 26, 112, 20, nullptr,        nullptr},
    {"按钮13",   PushButton, "选择夹3", 0, 132, 48, 80,  24, "再次搜索",     "OnSearchAgainClicked"},
    {"按钮12",   PushButton, "选择夹3", 0, 133, 23, 80,  24, "搜索目前血量", nullptr},
    {"编辑框16", EditBox,    "选择夹3", 0, 16,  48, 112, 20, nullptr,        nullptr},
    {"编辑框15", EditBox,    "选择夹3", 0, 16,  27, 112, 20, nullptr,        nullptr},
    // 选择夹3, page "缩血2"
    {"按钮21",   PushButton, "选择夹3", 1, 397, 24, 80,  24, "修改",         nullptr},
    {"按钮20",   PushButton, "选择夹3", 1, 352, 48, 56,  24, "解除",         nullptr},
    {"按钮19",   PushButton, "选择夹3", 1, 264, 48, 56,  24, "锁定",         nullptr},
    {"按钮18",   PushButton, "选择夹3", 1, 134, 48, 80,  24, "再次搜索",     nullptr},
    {"按钮17",   PushButton, "选择夹3", 1, 134, 22, 80,  24, "搜索目前血量", nullptr},
    {"编辑框20", EditBox,    "选择夹3", 1, 272, 24, 112, 20, nullptr,        nullptr},
    {"编辑框19", EditBox,    "选择夹3", 1, 16,  48, 112, 20, nullptr,        nullptr},
    {"编辑框18", EditBox,    "选择夹3", 1, 16,  25, 112, 20, nullptr,        nullptr},
    // 选择夹3, page "缩血3"
    {"按钮26",   PushButton, "选择夹3", 2, 400, 24, 80,  24, "修改",         nullptr},
    {"按钮25",   PushButton, "选择夹3", 2, 352, 46, 56,  24, "解除",         nullptr},
    {"按钮24",   PushButton, "选择夹3", 2, 264, 47, 56,  24, "锁定",         nullptr},
    {"按钮23",   PushButton, "选择夹3", 2, 136, 48, 80,  24, "再次搜索",     nullptr},
    {"按钮22",   PushButton, "选择夹3", 2, 135, 22, 80,  24, "搜索目前血量", nullptr},
    {"编辑框23", EditBox,    "选择夹3", 2, 280, 24, 112, 20, nullptr,        nullptr},
    {"编辑框22", EditBox,    "选择夹3", 2, 16,  48, 112, 20, nullptr,        nullptr},
    {"编辑框21", EditBox,    "选择夹3", 2, 16,  24, 112, 20, nullptr,        nullptr},
};
// clang-format on

int PageCount(const ControlRow& row)
{
    // Zero for every kind but a tab control, so a row whose container names a push button or an
    // edit box fails BindLayout's page range check.
    return row.kind == TabControl ? static_cast<int>(PageTitleTexts(row).size()) : 0;
}

}  // namespace

std::span<const ControlRow> MainWindowLayout()
{
    // kLayout is a namespace-scope array, so the span stays valid for the program's whole run.
    return kLayout;
}

bool SameName(const char* a, const char* b)
{
    // Null on either side compares unequal, even two nulls, so two rows without a container never
    // match each other.
    return a && b && std::strcmp(a, b) == 0;
}

std::vector<std::string_view> PageTitleTexts(const ControlRow& row)
{
    // The views point into row.caption and are valid only while that caption lives.
    std::vector<std::string_view> titles;
    std::string_view rest = row.caption ? row.caption : "";
    // Splits at each line break: "a\nb" gives "a" and "b", a trailing break adds no empty title
    // ("a\n" gives only "a"), "a\n\nb" gives an empty middle title, and a null or empty caption
    // gives none.
    while (!rest.empty()) {
        // A line break is never the second byte of a two-byte character.
        const size_t end = rest.find('\n');
        titles.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return titles;
}

std::vector<std::string> PageTitles(const ControlRow& row)
{
    std::vector<std::string> titles;
    // Each title goes from code page 936 to UTF-8 through ToUtf8.
    for (std::string_view title : PageTitleTexts(row))
        titles.push_back(ToUtf8(title));
    return titles;
}

bool BindLayout(std::span<const ControlRow> rows, std::span<const NamedRoutine> routines,
                std::vector<EventHandler>& handlers)
{
    // Emptied first, so no entries remain from an earlier bind; callers take an empty list to mean
    // not yet bound.
    handlers.clear();
    int webViews = 0;
    for (size_t index = 0; index < rows.size(); ++index) {
        const ControlRow& row = rows[index];
        // Only the rows before this one are compared, which is what keeps names unique and puts
        // each container first.
        const std::span<const ControlRow> earlier = rows.first(index);
        bool valid = row.name && *row.name && row.width > 0 && row.height > 0;
        for (const ControlRow& other : earlier)
            valid = valid && !SameName(other.name, row.name);
        if (row.container) {
            const ControlRow* container = nullptr;
            for (const ControlRow& other : earlier)
                container = SameName(other.name, row.container) ? &other : container;
            // For example, 选择夹3 sits in 选择夹1, whose caption holds two titles: page 1 passes, and
            // page 2 would fail.
            valid = valid && container && row.page >= 0 && row.page < PageCount(*container);
        } else {
            // The window's client area has no pages, so only page 0 is accepted there.
            valid = valid && row.page == 0;
        }
        if (row.kind == TabControl)
            valid = valid && PageCount(row) > 0;
        // Counted here, but judged only after the loop, once the whole table has been seen.
        webViews += row.kind == WebView;

        EventHandler handler = nullptr;
        if (row.clickHandler) {
            for (const NamedRoutine& routine : routines)
                handler = SameName(routine.name, row.clickHandler) ? routine.routine : handler;
            valid = valid && handler && row.kind == PushButton;
        }
        if (!valid) {
            // One bad row fails the whole table, and no partial list is left behind.
            handlers.clear();
            return false;
        }
        // handlers[index] belongs to rows[index], the pairing CreateMainWindow relies on.
        handlers.push_back(handler);
    }
    // Exactly one web view is allowed: none, or two or more, fails, since GamePageView holds a
    // single control.
    if (webViews != 1) {
        handlers.clear();
        return false;
    }
    return true;
}
