/*
 * Checks how a layout table is bound to code: BindLayout takes rows of controls and a table of
 * named routines, and fills a handler list with one entry per row, holding either the routine that
 * row names or null. The tests feed it the program's own layout, a small valid layout built from
 * shared rows, and a set of layouts each broken in one way. For each broken layout they expect
 * refusal and an emptied handler list. PageTitles is checked to split a tab control's caption into
 * one title per line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/main_window_layout.h"

namespace {

using enum ControlKind;

// Two distinct empty routines, so a test can tell by address which one a row was bound to.
void First() { }
void Second() { }

// The routine table the small layouts bind against; a handler name outside it, such as Third, must
// make binding fail.
const NamedRoutine kRoutines[] = {{"First", First}, {"Second", Second}};

struct BrokenLayout {
    const char* why;
    std::vector<ControlRow> rows;
};

// Rows that every broken layout below starts from: a web view and a tab control of two pages.
const ControlRow kView{"view", WebView, nullptr, 0, 0, 0, 100, 50, nullptr, nullptr};
// Its caption holds one page title per line, so this tab control has pages 0 and 1 and nothing
// beyond.
const ControlRow kTabs{"tabs", TabControl, nullptr, 0, 0, 50, 100, 50, "one\ntwo", nullptr};

// A push button named button at 1,2 sized 30 x 20; a null container puts it on the window itself,
// where only page 0 is allowed.
ControlRow Button(const char* container, int page, const char* handler)
{
    return {"button", PushButton, container, page, 1, 2, 30, 20, "caption", handler};
}

TEST(MainWindowLayout, TheProgramsLayoutBindsItsThreeHandlers)
{
    ASSERT_TRUE(LoadMainWindowLayout());
    std::vector<EventHandler> handlers;
    const NamedRoutine routines[] = {{"OnRefreshGameClicked", OnRefreshGameClicked},
                                     {"OnClearCacheClicked", OnClearCacheClicked},
                                     {"OnSearchAgainClicked", OnSearchAgainClicked}};
    // The handler list comes back index-aligned with the layout rows, one entry per row.
    ASSERT_TRUE(BindLayout(MainWindowLayout(), routines, handlers));
    ASSERT_EQ(handlers.size(), MainWindowLayout().size());
    for (size_t index = 0; index < handlers.size(); ++index) {
        const std::string name = MainWindowLayout()[index].name;
        // Only these three buttons carry a handler; every other row, the web view and tab controls
        // included, must bind to null.
        EventHandler expected = name == "按钮11" ? OnRefreshGameClicked
            : name == "按钮10"                   ? OnClearCacheClicked
            : name == "按钮13"                   ? OnSearchAgainClicked
                                                 : nullptr;
        EXPECT_EQ(handlers[index], expected) << "row " << index;
    }
}

TEST(MainWindowLayout, BindsEachNamedHandlerToItsRoutine)
{
    std::vector<EventHandler> handlers;
    const std::vector<ControlRow> rows{kView, kTabs, Button("tabs", 1, "Second")};
    ASSERT_TRUE(BindLayout(rows, kRoutines, handlers));
    // Rows naming no handler bind to null, so the web view and tab control fill the first two
    // places and the button takes Second.
    EXPECT_EQ(handlers, (std::vector<EventHandler>{nullptr, nullptr, Second}));
}

TEST(MainWindowLayout, RefusesLayoutsThatCannotBeBuilt)
{
    // A tab control inside page 0 of tabs whose caption is the single title a, so only its page 0
    // exists.
    ControlRow nested{"inner", TabControl, "tabs", 0, 0, 0, 50, 50, "a", nullptr};
    ControlRow unnamed = Button(nullptr, 0, nullptr);
    unnamed.name = "";
    ControlRow pageless = kTabs;
    // An empty caption gives the tab control no page titles, hence no pages.
    pageless.caption = "";
    ControlRow flat = Button(nullptr, 0, nullptr);
    flat.height = 0;
    ControlRow clickableBox{"box", EditBox, nullptr, 0, 0, 0, 10, 10, nullptr, "First"};
    const BrokenLayout layouts[] = {
        // containers
        {"container listed after what it holds", {kView, Button("tabs", 0, nullptr), kTabs}},
        {"unknown container", {kView, kTabs, Button("nowhere", 0, nullptr)}},
        {"a push button as container",
         {kView, Button(nullptr, 0, nullptr), {"x", EditBox, "button", 0, 0, 0, 5, 5, nullptr, nullptr}}},
        {"container is the control itself", {kView, {"self", TabControl, "self", 0, 0, 0, 5, 5, "a", nullptr}}},
        // pages
        {"page beyond the last", {kView, kTabs, Button("tabs", 2, nullptr)}},
        {"negative page", {kView, kTabs, Button("tabs", -1, nullptr)}},
        {"page of the window other than 0", {kView, Button(nullptr, 1, nullptr)}},
        {"tab control without pages", {kView, pageless}},
        {"nested control on a missing page", {kView, kTabs, nested, Button("inner", 1, nullptr)}},
        // handlers
        {"unknown handler", {kView, kTabs, Button("tabs", 0, "Third")}},
        {"handler on an edit box", {kView, clickableBox}},
        // controls
        {"duplicate name", {kView, kTabs, {"tabs", EditBox, nullptr, 0, 0, 0, 5, 5, nullptr, nullptr}}},
        {"empty name", {kView, unnamed}},
        {"empty size", {kView, flat}},
        {"no web view", {kTabs}},
        {"two web views", {kView, {"view2", WebView, nullptr, 0, 0, 0, 5, 5, nullptr, nullptr}}},
    };
    for (const BrokenLayout& layout : layouts) {
        // Filled beforehand so the check below proves a refused layout empties the list rather
        // than leaving it as it was.
        std::vector<EventHandler> handlers{First};
        EXPECT_FALSE(BindLayout(layout.rows, kRoutines, handlers)) << layout.why;
        EXPECT_TRUE(handlers.empty()) << layout.why;
    }
}

TEST(MainWindowLayout, PageTitlesComeOneALine)
{
    // The newline splits the caption into two page titles, kept in order.
    const ControlRow row{"t", TabControl, nullptr, 0, 0, 0, 9, 9, "修改功能\n缩血功能", nullptr};
    // Titles leave the program as UTF-8.
    const std::vector<std::string> expected{reinterpret_cast<const char*>(u8"修改功能"),
                                            reinterpret_cast<const char*>(u8"缩血功能")};
    EXPECT_EQ(PageTitles(row), expected);
}

}  // namespace
