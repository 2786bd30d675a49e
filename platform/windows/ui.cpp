// The program's window and its controls with the common controls.
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/ui_win32.h"

#include <commctrl.h>
#include <oleacc.h>

namespace platform::ui {

namespace {

constexpr wchar_t kMainFrameClass[] = L"QingyouMainWindow";
// Each window this layer makes holds its ControlData under this property; DataOf gives nullptr for
// any other window, which is how AppendInReadingOrder and ParentFor tell foreign windows apart.
constexpr wchar_t kDataProperty[] = L"qy.control";
// Used both when subclassing and when unsubclassing; the two calls must name the same id.
constexpr UINT_PTR kSubclassId = 1;
// The program's icon in its resources.
constexpr int kIconResource = 1;

// What the layer keeps for each window it made, freed with the window.
struct ControlData {
    std::function<void()> onClick;
    std::function<void()> onDestroyed;
    // Empty for every control but a tab control, so a non-empty list marks a tab control in
    // AppendInReadingOrder.
    std::vector<std::vector<HWND>> pages;  // a tab control's controls, page by page
    HWND lastFocus = nullptr;  // the main window's control with the focus when it was left
    IAccPropServices* annotations = nullptr;  // the service holding the accessible name, cleared with the control
};

ControlData* DataOf(HWND window)
{
    // A null window or one without the property both give nullptr.
    return window ? static_cast<ControlData*>(GetPropW(window, kDataProperty)) : nullptr;
}

// Shows without activating the controls listed under `selected` and hides all others; a selection
// of -1, which TabCtrl_GetCurSel gives when nothing is selected, hides every page.
void ShowPage(HWND tabs, int selected)
{
    ControlData* data = DataOf(tabs);
    if (!data)
        return;
    for (size_t page = 0; page < data->pages.size(); ++page) {
        for (HWND control : data->pages[page])
            ::ShowWindow(control, static_cast<int>(page) == selected ? SW_SHOWNA : SW_HIDE);
    }
}

// Buttons and tab controls report to their parent, which may itself be a tab control.
bool HandleFromChild(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A clicked button sends WM_COMMAND with its own handle in lParam; the click counts as handled
    // even when the button has no handler.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && lParam) {
        ControlData* data = DataOf(reinterpret_cast<HWND>(lParam));
        if (data && data->onClick) {
            std::function<void()> onClick = data->onClick;  // the handler may destroy the button
            onClick();
        }
        return true;
    }
    if (message == WM_NOTIFY) {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // A tab control this layer did not make has no data, and ShowPage then does nothing.
        if (header->code == TCN_SELCHANGE) {
            ShowPage(header->hwndFrom, TabCtrl_GetCurSel(header->hwndFrom));
            return true;
        }
    }
    return false;
}

void ForgetData(HWND window)
{
    // The property goes first, so DataOf finds nothing on this window from here on; deleting a
    // null pointer does nothing.
    auto* data = static_cast<ControlData*>(RemovePropW(window, kDataProperty));
    if (data && data->annotations) {
        MSAAPROPID name = PROPID_ACC_NAME;
        data->annotations->ClearHwndProps(window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &name, 1);
        data->annotations->Release();
    }
    delete data;
}

// What screen readers call the control, through the system's annotation service.
void Annotate(HWND control, ControlData& data, const std::string& accessibleName)
{
    // An empty name leaves `annotations` null and the toolkit's own name in place; the service is
    // a COM object, which InitToolkit's OleInitialize makes usable on this thread.
    if (accessibleName.empty() ||
        FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&data.annotations))))
        return;
    if (FAILED(data.annotations->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                PROPID_ACC_NAME, win32::Utf8ToWide(accessibleName).c_str()))) {
        // Dropped on failure so ForgetData does not try to clear a name that was never set.
        data.annotations->Release();
        data.annotations = nullptr;
    }
}

// Installed on every control made here, so a tab control handles its own children's clicks and
// page changes as the main window does for its direct children.
LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if ((message == WM_COMMAND || message == WM_NOTIFY) && HandleFromChild(message, wParam, lParam))
        return 0;
    // WM_NCDESTROY is the last message a window gets; the data is freed here before the default
    // handling of it runs.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, ControlProc, kSubclassId);
        ForgetData(window);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK MainFrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // WM_NCCREATE is the first message the window gets, so the ControlData from CreateMainFrame is
    // attached before any other message looks for it; the window owns it from then on.
    case WM_NCCREATE: SetPropW(window, kDataProperty, reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams); break;
    case WM_COMMAND:
    case WM_NOTIFY:
        if (HandleFromChild(message, wParam, lParam))
            return 0;
        break;
    case WM_ACTIVATE:
        // As a dialog does: coming back to the window gives the focus back to the control that had it.
        if (ControlData* data = DataOf(window)) {
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focused = GetFocus();
                data->lastFocus = IsChild(window, focused) ? focused : nullptr;
            } else if (data->lastFocus && IsChild(window, data->lastFocus) && IsWindowVisible(data->lastFocus)) {
                SetFocus(data->lastFocus);
                return 0;
            }
        }
        break;
    case WM_DESTROY:
        if (ControlData* data = DataOf(window); data && data->onDestroyed) {
            // Moved out so the handler runs at most once.
            std::function<void()> onDestroyed = std::move(data->onDestroyed);
            onDestroyed();
        }
        return 0;
    // The frame gets WM_NCDESTROY only after its children are gone, so their data is freed before
    // this.
    case WM_NCDESTROY: ForgetData(window); break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HICON ProgramIcon(int size)
{
    // LR_SHARED leaves the icon to the system, so it is never destroyed here.
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size, LR_SHARED));
}

bool RegisterMainFrameClass()
{
    // Registered once; a failure is remembered too, and later calls do not retry.
    static const bool registered =
        RegisterProgramClass(kMainFrameClass, MainFrameProc, COLOR_BTNFACE, ProgramIcon(GetSystemMetrics(SM_CXICON)),
                             ProgramIcon(GetSystemMetrics(SM_CXSMICON)));
    return registered;
}

// The shown, enabled controls of `parent` as they read on the screen, each tab control followed by those of
// its shown page; the z-order stays as the placements made it.
void AppendInReadingOrder(HWND parent, std::vector<HWND>& order)
{
    std::vector<HWND> shown;
    std::vector<Rect> rects;
    // Children come in z-order; hidden pages' controls drop out through IsWindowVisible.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!DataOf(child) || !IsWindowVisible(child) || !IsWindowEnabled(child))
            continue;
        RECT area;
        GetWindowRect(child, &area);
        // GetWindowRect gives screen coordinates; the two corner points are turned into `parent`'s
        // client coordinates, the space ReadingOrder compares in.
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&area), 2);
        shown.push_back(child);
        rects.push_back({area.left, area.top, area.right - area.left, area.bottom - area.top});
    }
    for (size_t index : ReadingOrder(rects)) {
        order.push_back(shown[index]);
        // Never null here, since only children with data were kept.
        if (!DataOf(shown[index])->pages.empty())
            AppendInReadingOrder(shown[index], order);
    }
}

bool IsMainFrame(HWND window)
{
    wchar_t className[32];
    return window && GetClassNameW(window, className, 32) && lstrcmpW(className, kMainFrameClass) == 0;
}

HWND NewChild(const wchar_t* className, const wchar_t* text, DWORD style, DWORD extendedStyle, HWND parent,
              const Rect& rect)
{
    // No WS_VISIBLE: each control starts hidden and PutControl decides whether to show it.
    return CreateWindowExW(extendedStyle, className, text, style | WS_CHILD | WS_CLIPSIBLINGS, rect.x, rect.y,
                           rect.width, rect.height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

Size PrimaryScreenSize()
{
    return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

Control* CreateMainFrame(const WindowProperties& properties)
{
    if (!InitToolkit() || !RegisterMainFrameClass())
        return nullptr;
    auto data = std::make_unique<ControlData>();
    data->onDestroyed = properties.onDestroyed;
    // A fixed thin frame and a caption whose only button is Close.
    HWND window = CreateWindowExW(0, kMainFrameClass, win32::Utf8ToWide(properties.title).c_str(),
                                  WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, properties.outer.x,
                                  properties.outer.y, properties.outer.width, properties.outer.height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), data.get());
    // The data is handed over only once the window exists.
    if (!window)
        return nullptr;
    data.release();
    return AsControl(window);
}

void ShowWindow(Control* window)
{
    if (!window)
        return;
    ::ShowWindow(AsWindow(window), SW_SHOWNORMAL);
    // Paints at once instead of waiting for the message loop.
    UpdateWindow(AsWindow(window));
}

void DestroyWindow(Control* window)
{
    if (window)
        ::DestroyWindow(AsWindow(window));
}

// The message loop calls this before translating each message; true means the key was used here.
// Tab with Ctrl or Alt down is left alone. With order A, B, C: Tab on C moves to A, Shift+Tab on A
// moves to C, and with the focus on none of them Tab goes to A and Shift+Tab to C.
bool HandleTabKey(const MSG& message)
{
    if (message.message != WM_KEYDOWN || message.wParam != VK_TAB || GetKeyState(VK_CONTROL) < 0 ||
        GetKeyState(VK_MENU) < 0)
        return false;
    HWND frame = GetAncestor(message.hwnd, GA_ROOT);
    if (!IsMainFrame(frame))
        return false;
    std::vector<HWND> order;
    AppendInReadingOrder(frame, order);
    // With nothing to move to, the key is still consumed.
    if (order.empty())
        return true;
    // The control that holds the focus, or holds the web control's window that does.
    auto at = order.end();
    // Climbs from the focused window towards the frame, so focus deep inside a listed control
    // still finds that control.
    for (HWND window = GetFocus(); window && window != frame && at == order.end(); window = GetParent(window))
        at = std::find(order.begin(), order.end(), window);
    // When WebViewTakesTab answers true the focus stays where it is and the key counts as used.
    if (at != order.end() && WebViewTakesTab(*at, message))
        return true;
    const bool backward = GetKeyState(VK_SHIFT) < 0;
    HWND next;
    if (at == order.end())
        next = backward ? order.back() : order.front();
    else if (backward)
        next = at == order.begin() ? order.back() : *(at - 1);
    else
        next = at + 1 == order.end() ? order.front() : *(at + 1);
    SetFocus(next);
    // As a dialog does: an edit box tabbed into has its text selected, ready to be typed over.
    if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(next, EM_SETSEL, 0, -1);
    return true;
}

bool RegisterProgramClass(const wchar_t* name, WNDPROC procedure, int backgroundColour, HICON icon, HICON smallIcon)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = icon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // Window classes take a system colour index plus one in place of a brush.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(backgroundColour + 1));
    windowClass.lpszClassName = name;
    return RegisterClassExW(&windowClass) != 0;
}

// Gives the window a new control goes into, or nullptr. A top-level container takes page 0 only;
// any other container is taken as a tab control, whose page must be below its page count: three
// titles allow pages 0 to 2, while a button, with no pages, allows none.
HWND ParentFor(const Placement& placement)
{
    HWND container = AsWindow(placement.container);
    if (!container || placement.page < 0 || !IsWindow(container))
        return nullptr;
    ControlData* data = DataOf(container);
    if (!data)
        return nullptr;
    if (GetParent(container) == nullptr)
        return placement.page == 0 ? container : nullptr;
    return placement.page < static_cast<int>(data->pages.size()) ? container : nullptr;
}

Control* PutControl(HWND control, const Placement& placement)
{
    HWND parent = ParentFor(placement);
    // A control that cannot be placed is destroyed here, so callers never have to clean one up.
    if (!control || !parent) {
        if (control)
            ::DestroyWindow(control);
        return nullptr;
    }
    // A tab control already has its data from CreateTabControl and keeps it.
    auto data = DataOf(control) ? nullptr : std::make_unique<ControlData>();
    if (data) {
        SetPropW(control, kDataProperty, data.release());
        SetWindowSubclass(control, ControlProc, kSubclassId, 0);
    }
    // A stock font, which is never deleted.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    Annotate(control, *DataOf(control), placement.accessibleName);
    // A control placed earlier stays above the ones placed later.
    SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    bool shown = true;
    // A parent that has a parent itself is a tab control: the control joins that page's list and
    // shows only if that page is selected, so one placed on page 1 while page 0 shows stays hidden
    // until the selection changes.
    if (GetParent(parent) != nullptr) {
        ControlData* tabs = DataOf(parent);
        tabs->pages[placement.page].push_back(control);
        shown = TabCtrl_GetCurSel(parent) == placement.page;
    }
    if (shown)
        ::ShowWindow(control, SW_SHOWNA);
    return AsControl(control);
}

Control* CreateTabControl(const Placement& placement, std::span<const std::string> pageTitles)
{
    HWND parent = ParentFor(placement);
    // A tab control without pages is refused.
    if (!parent || pageTitles.empty())
        return nullptr;
    // Its controls are its own children, so they clip to it and go with its page.
    HWND tabs = NewChild(WC_TABCONTROLW, L"", WS_CLIPCHILDREN | WS_TABSTOP, 0, parent, placement.rect);
    if (!tabs)
        return nullptr;
    auto data = std::make_unique<ControlData>();
    data->pages.resize(pageTitles.size());
    SetPropW(tabs, kDataProperty, data.release());
    SetWindowSubclass(tabs, ControlProc, kSubclassId, 0);
    for (size_t page = 0; page < pageTitles.size(); ++page) {
        std::wstring title = win32::Utf8ToWide(pageTitles[page]);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = title.data();
        // Inserted at index `page`, so titles keep their order; `title` outlives the call.
        SendMessageW(tabs, TCM_INSERTITEMW, page, reinterpret_cast<LPARAM>(&item));
    }
    // Setting the selection this way sends no TCN_SELCHANGE; the page lists are still empty, so
    // nothing needs showing.
    TabCtrl_SetCurSel(tabs, 0);
    return PutControl(tabs, placement);
}

Control* CreatePushButton(const Placement& placement, const std::string& caption, std::function<void()> onClick)
{
    HWND parent = ParentFor(placement);
    if (!parent)
        return nullptr;
    HWND button =
        NewChild(L"BUTTON", win32::Utf8ToWide(caption).c_str(), BS_PUSHBUTTON | WS_TABSTOP, 0, parent, placement.rect);
    Control* placed = PutControl(button, placement);
    // Stored only once placement succeeded, since a failed placement destroys the button.
    if (placed)
        DataOf(button)->onClick = std::move(onClick);
    return placed;
}

Control* CreateEditBox(const Placement& placement)
{
    HWND parent = ParentFor(placement);
    if (!parent)
        return nullptr;
    // A sunken border, with text that scrolls sideways instead of stopping at the box's width.
    HWND edit = NewChild(L"EDIT", L"", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, parent, placement.rect);
    return PutControl(edit, placement);
}

}  // namespace platform::ui
