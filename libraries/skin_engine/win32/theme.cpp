/*
 * Attaches the skin to every window of the calling thread. ThemeThreadWindows installs a
 * per-thread CBT hook once, publishes the resources, adopts the thread's existing windows and
 * redraws them. The hook adopts each new window as it is created. Adopting a window classifies it,
 * stores a WindowState for it in the shared Engine map, and subclasses it with ThemedProc, which
 * hands that state to the procedure for its kind. One mutex guards every Engine field.
 */
#include "libraries/skin_engine/win32/theme.h"

#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "libraries/skin_engine/win32/controls.h"
#include "libraries/skin_engine/win32/frame.h"
#include "libraries/skin_engine/win32/resources.h"
#include "libraries/skin_engine/win32/surface.h"

namespace skin::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 0x53484531;  // ".SHE" 1
constexpr LONG kButtonTypeMask = 0x0f;

enum class Moment { Existing, Creating };

struct Engine {
    std::mutex mutex;
    std::shared_ptr<const Resources> resources;
    std::map<DWORD, HHOOK> hooks;  // by thread
    std::map<HWND, std::unique_ptr<WindowState>> windows;
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

std::shared_ptr<const Resources> Current()
{
    Engine& engine = TheEngine();
    std::lock_guard lock(engine.mutex);
    // The copy keeps these resources alive through the whole message, even if new ones are
    // published meanwhile.
    return engine.resources;
}

HMODULE ThisModule()
{
    HMODULE module = nullptr;
    // The module is found from an address inside it. The unchanged-refcount flag takes no
    // reference, so nothing needs releasing.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// Windows keep calling into the engine once subclassed, so it must outlive any FreeLibrary.
void PinModule()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&PinModule), &module);
}

// The program's own windows, its dialogs and message boxes, and the common controls in them; never a window
// of another component (the web control's, tooltips, menus), which draws itself.
std::optional<Kind> Classify(HWND hwnd, LONG style)
{
    // A window counts as the program's own when its class was registered by the executable's
    // module.
    bool ours = reinterpret_cast<HMODULE>(GetClassLongPtrW(hwnd, GCLP_HMODULE)) == GetModuleHandleW(nullptr);
    bool dialog = ClassIs(hwnd, L"#32770");
    if ((style & WS_CHILD) == 0)
        return ours || dialog ? std::optional(Kind::Frame) : std::nullopt;
    if (ClassIs(hwnd, L"Button")) {
        // The button type is in the low four style bits, so check boxes, radio buttons and group
        // boxes keep the system's look.
        LONG type = style & kButtonTypeMask;
        return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? std::optional(Kind::PushButton) : std::nullopt;
    }
    if (ClassIs(hwnd, WC_TABCONTROLW))
        return (style & (TCS_BOTTOM | TCS_VERTICAL)) == 0 ? std::optional(Kind::Tabs) : std::nullopt;
    if (ClassIs(hwnd, L"Edit"))
        return Kind::Edit;
    if (ClassIs(hwnd, L"Static"))
        return Kind::Relay;
    return ours || dialog ? std::optional(Kind::Container) : std::nullopt;
}

// ---- One window procedure in front of every themed window -----------------------------------------------

void Forget(HWND hwnd)
{
    Engine& engine = TheEngine();
    std::lock_guard lock(engine.mutex);
    engine.windows.erase(hwnd);
}

LRESULT CALLBACK ThemedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data);

LRESULT ThemedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR data)
{
    // WM_NCDESTROY is the last message a window gets. Forget frees the WindowState behind `data`,
    // so this case is handled before `data` is read.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, ThemedProc, kSubclassId);
        Forget(hwnd);
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    WindowState& st = *reinterpret_cast<WindowState*>(data);
    std::shared_ptr<const Resources> res = Current();
    if (res == nullptr)
        return DefSubclassProc(hwnd, message, wParam, lParam);
    // Push buttons and edits go to their own procedures. Every other kind answers its children's
    // colour requests with the surface colours.
    if (IsControlColour(message) && st.kind != Kind::PushButton && st.kind != Kind::Edit)
        return ControlColour(hwnd, message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), *res);

    switch (st.kind) {
    case Kind::Frame: return FrameProc(hwnd, message, wParam, lParam, st, *res);
    case Kind::Container:
        if (message == WM_ERASEBKGND) {
            PaintClient(hwnd, reinterpret_cast<HDC>(wParam), *res);
            return 1;
        }
        break;
    case Kind::Relay: break;
    case Kind::PushButton:
    case Kind::Tabs: return PaintedControlProc(hwnd, message, wParam, lParam, st, *res);
    case Kind::Edit: return EditProc(hwnd, message, wParam, lParam, *res);
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ThemedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    // Nothing may be thrown through the system's frames: a message the engine cannot draw is the system's to draw.
    try {
        return ThemedMessage(hwnd, message, wParam, lParam, data);
    } catch (const std::exception&) {
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
}

// ---- Taking windows in --------------------------------------------------------------------------------

void AdoptWindow(HWND hwnd, LONG style, Moment moment)
{
    std::optional<Kind> kind = Classify(hwnd, style);
    if (!kind)
        return;
    Engine& engine = TheEngine();
    WindowState* state = nullptr;
    std::shared_ptr<const Resources> res;
    {
        std::lock_guard lock(engine.mutex);
        // A window already adopted, for instance by the hook and then by the enumeration, is left
        // as it is.
        if (engine.windows.count(hwnd) != 0)
            return;
        auto made = std::make_unique<WindowState>();
        // The map owns the state through a unique_ptr, so this pointer stays valid after the lock
        // is released, until Forget erases it.
        state = made.get();
        engine.windows.emplace(hwnd, std::move(made));
        res = engine.resources;
    }
    state->kind = *kind;
    if (*kind == Kind::Frame) {
        state->dialog = ClassIs(hwnd, L"#32770");
        state->active = GetActiveWindow() == hwnd;
        if (DrawableFrame(style))
            // A window being created is not ready for the compositor yet: WM_CREATE finishes this.
            state->frame = moment == Moment::Existing && res != nullptr ? SetUpFrame(hwnd, *res) : FrameDrawing::Ours;
    }
    // The state pointer becomes the subclass's reference data. If subclassing fails, the state is
    // dropped so the window can be adopted later.
    if (!SetWindowSubclass(hwnd, ThemedProc, kSubclassId, reinterpret_cast<DWORD_PTR>(state)))
        Forget(hwnd);
}

// Called from the system's hook and enumeration callbacks, through whose frames nothing may be thrown.
void Adopt(HWND hwnd, LONG style, Moment moment)
{
    try {
        AdoptWindow(hwnd, style, moment);
    } catch (const std::exception&) {
        // A window not taken in keeps the system's look.
    }
}

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        auto* creation = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
        // The style is read from the creation structure, because the window is not yet created at
        // HCBT_CREATEWND.
        Adopt(reinterpret_cast<HWND>(wParam), creation->lpcs->style, Moment::Creating);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CALLBACK AdoptChild(HWND hwnd, LPARAM)
{
    Adopt(hwnd, GetWindowLongW(hwnd, GWL_STYLE), Moment::Existing);
    return TRUE;
}

BOOL CALLBACK AdoptTopLevel(HWND hwnd, LPARAM)
{
    Adopt(hwnd, GetWindowLongW(hwnd, GWL_STYLE), Moment::Existing);
    // EnumChildWindows also visits children of children, so each top-level window's whole tree is
    // adopted.
    EnumChildWindows(hwnd, AdoptChild, 0);
    return TRUE;
}

// Every themed window drawn again with the skin now attached.
void RefreshAll(const Resources& res)
{
    // Handles are copied out under the lock, and the windows are redrawn after it is released.
    // Messages sent back through ThemedProc take the same mutex.
    std::vector<std::pair<HWND, FrameDrawing>> tops;
    {
        Engine& engine = TheEngine();
        std::lock_guard lock(engine.mutex);
        for (const auto& [hwnd, state] : engine.windows)
            if (state->kind == Kind::Frame)
                tops.emplace_back(hwnd, state->frame);
    }
    for (auto [hwnd, frame] : tops) {
        if (frame == FrameDrawing::SystemColours)
            SetSystemFrameColours(hwnd, res);
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
}

}  // namespace

ThemeResult ThemeThreadWindows(const Skin& skin)
{
    std::shared_ptr<const Resources> res = MakeResources(skin);
    Engine& engine = TheEngine();
    DWORD thread = GetCurrentThreadId();
    bool hooked = false;
    {
        std::lock_guard lock(engine.mutex);
        hooked = engine.hooks.count(thread) != 0;
    }
    if (!hooked) {
        HHOOK hook = SetWindowsHookExW(WH_CBT, CreationHook, ThisModule(), thread);
        // If the hook is refused, nothing is published and existing windows keep the system's
        // look.
        if (hook == nullptr)
            return ThemeResult::HookRefused;
        // The module is pinned only once a hook refers to CreationHook inside it.
        PinModule();
        std::lock_guard lock(engine.mutex);
        engine.hooks.emplace(thread, hook);
    }
    {
        std::lock_guard lock(engine.mutex);
        // Windows already adopted pick up the new resources on their next message. Messages in
        // progress finish with the resources they took.
        engine.resources = res;
    }
    // Only the calling thread's top-level windows are enumerated; windows created later reach
    // Adopt through the hook.
    EnumThreadWindows(thread, AdoptTopLevel, 0);
    RefreshAll(*res);
    return ThemeResult::Attached;
}

}  // namespace skin::win32
