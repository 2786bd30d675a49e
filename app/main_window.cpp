/*
 * Builds and keeps the program's single main window from the constant layout, and gives the
 * layout's click routines their bodies. LoadMainWindowLayout binds each row to its handler;
 * CreateMainWindow then makes the frame, centred on the primary screen, and one control per row in
 * layout order, each inside the control already made for its container. MainWindow and
 * GamePageView are shared by every function here and are cleared when the frame reports its
 * destruction, so calls made after that find no window. Clicks reach the handlers through
 * RunEventHandler.
 */
#include "app/main_window.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/accessible_names.h"
#include "app/main_window_layout.h"
#include "build_config.h"
#include "platform/ui.h"
#include "runtime/runtime.h"
#include "values/values.h"

namespace {

using enum ControlKind;
namespace ui = platform::ui;

constexpr const char* kTitle = "霜岭群英录青柚修改器v3.6最新版";
constexpr const char* kWindowName = "MainWindow";
constexpr int kWindowWidth = 942;
constexpr int kWindowHeight = 705;
constexpr const char* kStartAddress = GAME_PORTAL_ORIGIN "/flash/130342.htm";
// Medium, the third of the five steps.
constexpr int kStartTextSize = 2;

// The only routine names a row's click handler column can use; BindLayout rejects a row that names
// any other.
const NamedRoutine kRoutines[] = {
    {"OnRefreshGameClicked", OnRefreshGameClicked},
    {"OnClearCacheClicked", OnClearCacheClicked},
    {"OnSearchAgainClicked", OnSearchAgainClicked},
};

// One entry per layout row, in the same order, nullptr where the row has no handler; empty until
// the layout has been bound.
std::vector<EventHandler> boundHandlers;
ui::Control* MainWindow = nullptr;
ui::Control* GamePageView = nullptr;
void (*windowDestroyed)() = nullptr;

// Handed to the frame as its destruction callback; both pointers are cleared before the caller's
// callback runs, so that callback already sees MainWindowExists() as false.
void OnMainWindowDestroyed()
{
    MainWindow = nullptr;
    GamePageView = nullptr;
    if (windowDestroyed)
        windowDestroyed();
}

Text GamePageViewAddress()
{
    return AddressFromUtf8(ui::WebViewAddress(GamePageView));
}

void SetGamePageViewAddress(TextRef address)
{
    if (GamePageView)
        ui::NavigateWebView(GamePageView, ToUtf8(address.View()));
}

void ReportCacheCleared()
{
    ShowMessage("清理成功", 0);
}

// A web view gets its text size and its start page as soon as it exists; a push button without a
// handler gets an empty onClick.
ui::Control* CreateControl(const ControlRow& row, ui::Control* container, EventHandler handler,
                           const std::string& accessibleName)
{
    const ui::Placement placement{container, row.page, {row.x, row.y, row.width, row.height}, ToUtf8(row.name),
                                  ToUtf8(accessibleName.c_str())};
    switch (row.kind) {
    case WebView: {
        ui::Control* view = ui::CreateWebView(placement);
        if (view) {
            ui::SetWebViewTextSize(view, kStartTextSize);
            ui::NavigateWebView(view, ToUtf8(kStartAddress));
        }
        return view;
    }
    case TabControl: return ui::CreateTabControl(placement, PageTitles(row));
    case PushButton: {
        std::function<void()> onClick;
        if (handler)
            onClick = [handler] { RunEventHandler(handler); };
        return ui::CreatePushButton(placement, ToUtf8(row.caption ? row.caption : ""), onClick);
    }
    case EditBox: return ui::CreateEditBox(placement);
    }
    return nullptr;
}

}  // namespace

bool LoadMainWindowLayout()
{
    return BindLayout(MainWindowLayout(), kRoutines, boundHandlers);
}

bool CreateMainWindow(void (*onDestroyed)())
{
    // Refuses a second window, and binds the layout here only when no handler list exists yet.
    if (MainWindow || (boundHandlers.empty() && !LoadMainWindowLayout()))
        return false;
    const ui::Size screen = ui::PrimaryScreenSize();
    // Centred with integer division: on a 1920×1080 screen, x = (1920 − 942) / 2 = 489 and y =
    // (1080 − 705) / 2 = 187.
    const ui::Rect outer{(screen.width - kWindowWidth) / 2, (screen.height - kWindowHeight) / 2, kWindowWidth,
                         kWindowHeight};
    windowDestroyed = onDestroyed;
    MainWindow = ui::CreateMainFrame({ToUtf8(kTitle), kWindowName, outer, OnMainWindowDestroyed});
    if (!MainWindow)
        return false;

    const std::span<const ControlRow> layout = MainWindowLayout();
    std::vector<ui::Control*> controls;
    for (size_t index = 0; index < layout.size(); ++index) {
        const ControlRow& row = layout[index];
        ui::Control* container = MainWindow;
        if (row.container) {
            // BindLayout has already made names unique and put each container before its contents,
            // so the match is an earlier row and controls[other] exists.
            for (size_t other = 0; other < index; ++other)
                container = std::strcmp(layout[other].name, row.container) == 0 ? controls[other] : container;
        }
        ui::Control* control = CreateControl(row, container, boundHandlers[index], AccessibleName(layout, index));
        // One control that cannot be made gives up the whole window: the frame is destroyed and
        // false is returned.
        if (!control) {
            ui::DestroyWindow(MainWindow);
            return false;
        }
        if (row.kind == WebView)
            GamePageView = control;
        controls.push_back(control);
    }
    return true;
}

bool MainWindowExists()
{
    return MainWindow != nullptr;
}

void ShowMainWindow()
{
    ui::ShowWindow(MainWindow);
}

void StartGamePageNow()
{
    if (GamePageView)
        ui::StartWebViewNow(GamePageView);
}

void DiscardMainWindow()
{
    if (MainWindow)
        ui::DestroyWindow(MainWindow);
}

void OnRefreshGameClicked()
{
    // Navigating to the address the view shows now reloads the game page.
    Text address = GamePageViewAddress();
    SetGamePageViewAddress(address);
}

void OnClearCacheClicked()
{
    if (!GamePageView)
        return;
    // The box says the cache was cleared, so it waits for the clearing to have happened.
    ui::ClearWebViewCache(GamePageView, [](ui::CacheCleared cleared) {
        // The clearing can finish after the window is gone, so the box is shown only while the
        // window still exists.
        if (cleared == ui::CacheCleared::Yes && MainWindowExists())
            RunEventHandler(ReportCacheCleared);
    });
}

// Bound to a button by the layout, but a click does nothing.
void OnSearchAgainClicked() { }
