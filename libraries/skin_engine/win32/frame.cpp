/*
 * Sets up and draws the frames of top-level windows. On WM_CREATE, SetUpFrame lets the system draw
 * the frame in the skin's colours only when composition is on, the build is at least 22000 and the
 * system accepts all three colours; otherwise the engine draws the frame itself and, with
 * composition on, switches off the system's non-client rendering. In the engine's mode, FrameProc
 * routes painting, activation, text and icon changes to PaintFrame, moves the close-button hit
 * test to the engine's own button, and keeps hover and press state in the WindowState. Client-area
 * erasing goes to PaintClient in either mode.
 */
#include "libraries/skin_engine/win32/frame.h"

#include <windows.h>
#include <commctrl.h>
#include <dwmapi.h>

#include <algorithm>
#include <optional>
#include <string>

#include "abi/library_symbol.h"
#include "libraries/skin_engine/win32/paint.h"
#include "libraries/skin_engine/win32/surface.h"

namespace skin::win32 {
namespace {

// Sent by the system's themed frame code to draw the caption and frame past WM_NCPAINT.
constexpr UINT kUahDrawCaption = 0x00ae;
constexpr UINT kUahDrawFrame = 0x00af;

// Looked up by name at run time through Export rather than imported.
constexpr LibrarySymbol<decltype(DwmSetWindowAttribute)> kDwmSetWindowAttribute{"DwmSetWindowAttribute"};
constexpr LibrarySymbol<decltype(DwmIsCompositionEnabled)> kDwmIsCompositionEnabled{"DwmIsCompositionEnabled"};
// Not in the headers of user programs; the engine never passes the extended structure.
constexpr LibrarySymbol<LONG WINAPI(OSVERSIONINFOW*)> kRtlGetVersion{"RtlGetVersion"};

// A null module gives null without calling GetProcAddress.
template <typename Signature> Signature* Export(HMODULE module, const LibrarySymbol<Signature>& symbol)
{
    return module ? symbol.At(reinterpret_cast<void*>(GetProcAddress(module, symbol.exportName))) : nullptr;
}

struct DwmCalls {
    decltype(DwmSetWindowAttribute)* setAttribute = nullptr;
    decltype(DwmIsCompositionEnabled)* isCompositionEnabled = nullptr;
};

// Bound by name: the engine imports nothing beyond what every Windows has. Kept loaded: the engine, which pins
// itself, calls it as long as the process lives.
const DwmCalls& Dwm()
{
    // A function-local static, so the library is loaded and both lookups are made once, on the
    // first call; if the load fails, both pointers are null.
    static const DwmCalls calls = [] {
        HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
        return DwmCalls{Export(dwm, kDwmSetWindowAttribute), Export(dwm, kDwmIsCompositionEnabled)};
    }();
    return calls;
}

// Returns 0 when the call cannot be found or reports a failure status, which keeps the Windows 11
// branch of SetUpFrame closed.
DWORD WindowsBuild()
{
    auto getVersion = Export(GetModuleHandleW(L"ntdll.dll"), kRtlGetVersion);
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    return getVersion != nullptr && getVersion(&version) == 0 ? version.dwBuildNumber : 0;
}

bool Composited()
{
    BOOL enabled = FALSE;
    // Also requires setAttribute, since both callers of the frame setup go on to use it.
    return Dwm().isCompositionEnabled != nullptr && Dwm().setAttribute != nullptr &&
        SUCCEEDED(Dwm().isCompositionEnabled(&enabled)) && enabled;
}

}  // namespace

// Sets the frame, caption and caption-text colours through the window attributes 34, 35 and 36.
// setAttribute is called without a null check; SetUpFrame only calls this after Composited has
// confirmed it is bound. The calls stop at the first failure, and any colour already set stays
// set.
bool SetSystemFrameColours(HWND hwnd, const Resources& res)
{
    enum : DWORD { kBorderColour = 34, kCaptionColour = 35, kTextColour = 36 };
    const Skin& skin = res.skin;
    COLORREF border = ToColorRef(skin.window.body.border);
    // The caption's single colour comes from the active title bar fill, with the frame colour
    // passed as the fallback.
    COLORREF caption = SolidColourOf(skin.titleBar.active.fill, border);
    COLORREF text = ToColorRef(skin.titleBar.active.text);
    return SUCCEEDED(Dwm().setAttribute(hwnd, kBorderColour, &border, sizeof(border))) &&
        SUCCEEDED(Dwm().setAttribute(hwnd, kCaptionColour, &caption, sizeof(caption))) &&
        SUCCEEDED(Dwm().setAttribute(hwnd, kTextColour, &text, sizeof(text)));
}

FrameDrawing SetUpFrame(HWND hwnd, const Resources& res)
{
    enum : DWORD { kNonClientRenderingPolicy = 2, kRenderingDisabled = 1 };
    constexpr DWORD kFirstWindows11Build = 22000;
    if (!Composited())
        return FrameDrawing::Ours;
    if (WindowsBuild() >= kFirstWindows11Build && SetSystemFrameColours(hwnd, res))
        return FrameDrawing::SystemColours;
    DWORD policy = kRenderingDisabled;
    // The result is not checked: the engine draws the frame itself either way.
    Dwm().setAttribute(hwnd, kNonClientRenderingPolicy, &policy, sizeof(policy));
    return FrameDrawing::Ours;
}

bool DrawableFrame(LONG style)
{
    // Both bits of WS_CAPTION must be set and neither a minimize nor a maximize box may be
    // present; a WS_CAPTION | WS_SYSMENU dialog qualifies, while WS_OVERLAPPEDWINDOW does not.
    return (style & WS_CAPTION) == WS_CAPTION && (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0;
}

namespace {

struct FrameGeometry {
    int width = 0, height = 0;
    RECT client{};  // all in window coordinates
    RECT caption{};
    RECT close{};
};

FrameGeometry MeasureFrame(HWND hwnd)
{
    FrameGeometry g;
    RECT window{};
    GetWindowRect(hwnd, &window);
    g.width = window.right - window.left;
    g.height = window.bottom - window.top;
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // Moves the client rectangle into window coordinates, which every rectangle in FrameGeometry
    // uses.
    OffsetRect(&client, origin.x - window.left, origin.y - window.top);
    g.client = client;
    int border = std::max<int>(client.left, 0);
    // With a menu, the client area starts below it, so the caption height comes from SM_CYCAPTION
    // instead: a border of 8 and a metric of 23 put the caption's bottom at 31.
    int captionBottom = GetMenu(hwnd) != nullptr ? border + GetSystemMetrics(SM_CYCAPTION) : client.top;
    g.caption = {border, border, g.width - border, std::max(captionBottom, border)};
    // The close button is 6 pixels shorter than the caption, one and a half times as wide as it is
    // tall, 3 pixels from the top and 4 from the right: a 23-pixel caption gives a 25 by 17
    // button.
    int height = std::max<int>(g.caption.bottom - g.caption.top - 6, 0);
    int width = height + height / 2;
    g.close = {g.caption.right - 4 - width, g.caption.top + 3, g.caption.right - 4, g.caption.top + 3 + height};
    return g;
}

// The caption's icon and title, left of the close button.
void PaintTitle(Canvas& canvas, HWND hwnd, const FrameGeometry& g, const Look& caption, const Resources& res)
{
    // The title runs from 6 pixels inside the caption to 4 pixels left of the close button.
    RECT title = g.caption;
    title.left += 6;
    title.right = g.close.left - 4;
    // The window's small icon comes first, then the class's small icon; with neither, no icon is
    // drawn and the title starts at the left edge.
    auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL2, 0));
    if (icon == nullptr)
        icon = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICONSM));
    if (icon != nullptr) {
        // The icon is no taller than the title area, centred vertically, and the text starts 4
        // pixels to its right.
        int size = std::min<int>(GetSystemMetrics(SM_CXSMICON), title.bottom - title.top);
        DrawIconEx(canvas.Dc(), title.left, (title.top + title.bottom - size) / 2, icon, size, size, 0, nullptr,
                   DI_NORMAL);
        title.left += size + 4;
    }
    std::wstring text = WindowText(hwnd);
    canvas.Text(text.c_str(), static_cast<int>(text.size()), res.titleFont.get(), caption.text, title,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void PaintCloseButton(Canvas& canvas, const RECT& button, const WindowState& st, const TitleBarStyle& bar)
{
    // The pressed look shows only while the press is held and the pointer is still on the button;
    // otherwise the hover look follows st.hover.
    const Look& close = st.pressing && st.pressedInside ? bar.closePressed
        : st.hover                                      ? bar.closeHover
                                                        : bar.closeNormal;
    canvas.PaintLook(close, button, button, 1, bar.buttonRadius, kAllCorners);
    // Each arm of the cross is a quarter of the button's shorter side, at least 2 pixels: a 25 by
    // 17 button gives arms of 4.
    int arm = std::max<int>(std::min(button.right - button.left, button.bottom - button.top) / 4, 2);
    int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
    // A fresh pen for each paint; the previous pen is reselected before the new one is deleted.
    HPEN pen = CreatePen(PS_SOLID, 2, ToColorRef(close.text));
    HGDIOBJ oldPen = SelectObject(canvas.Dc(), pen);
    MoveToEx(canvas.Dc(), cx - arm, cy - arm, nullptr);
    LineTo(canvas.Dc(), cx + arm, cy + arm);
    MoveToEx(canvas.Dc(), cx + arm, cy - arm, nullptr);
    LineTo(canvas.Dc(), cx - arm, cy + arm);
    SelectObject(canvas.Dc(), oldPen);
    DeleteObject(pen);
}

void PaintFrame(HWND hwnd, const WindowState& st, const Resources& res, HDC given)
{
    const Skin& skin = res.skin;
    FrameGeometry g = MeasureFrame(hwnd);
    // WM_PRINT passes its own device context, which is not released here; otherwise the window DC
    // is taken and released at the end.
    HDC dc = given != nullptr ? given : GetWindowDC(hwnd);
    if (dc == nullptr)
        return;
    {
        Canvas canvas(dc, g.width, g.height);
        const TitleBarStyle& bar = skin.titleBar;
        // A dialog always uses its body look; other windows switch between the active and backdrop
        // looks.
        const Look& caption = st.dialog ? skin.dialog.body : st.active ? bar.active : bar.backdrop;
        canvas.FillSolid(st.dialog ? skin.dialog.body.border : skin.window.body.border, {0, 0, g.width, g.height});
        canvas.FillShape(caption.fill, g.caption, g.caption, 0, kSquare);
        // Only non-dialog windows get the line under the caption, in the caption look's border
        // colour.
        if (!st.dialog)
            canvas.FillSolid(caption.border, {g.caption.left, g.caption.bottom - 1, g.caption.right, g.caption.bottom});
        PaintTitle(canvas, hwnd, g, caption, res);
        PaintCloseButton(canvas, g.close, st, bar);
        // Copies only the area outside the client rectangle, so the client contents stay as they
        // are.
        canvas.CopyAround(dc, g.client);
    }
    if (given == nullptr)
        ReleaseDC(hwnd, dc);
}

POINT WindowPoint(HWND hwnd, POINT screen)
{
    RECT window{};
    GetWindowRect(hwnd, &window);
    // Screen coordinates become coordinates relative to the window's top-left corner, as
    // FrameGeometry uses.
    return {screen.x - window.left, screen.y - window.top};
}

// Whether a point in client coordinates, as mouse messages under capture carry it, is on the close button.
bool OnCloseButton(HWND hwnd, LPARAM clientPoint)
{
    // Under capture, the pointer can be left of or above the client area; the casts to short keep
    // those coordinates negative.
    POINT at{static_cast<short>(LOWORD(clientPoint)), static_cast<short>(HIWORD(clientPoint))};
    ClientToScreen(hwnd, &at);
    RECT close = MeasureFrame(hwnd).close;
    return PtInRect(&close, WindowPoint(hwnd, at)) != FALSE;
}

}  // namespace

namespace {

// The frame drawn again whenever the system would draw its own over it.
LRESULT FrameDrawingMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WindowState& st,
                            const Resources& res)
{
    switch (message) {
    // The default is never called, so the system's own frame is never drawn.
    case WM_NCPAINT: PaintFrame(hwnd, st, res, nullptr); return 0;
    case kUahDrawCaption:
    // Swallowed, so the themed frame code draws nothing over the engine's frame.
    case kUahDrawFrame: return 0;
    case WM_NCACTIVATE:
        st.active = wParam != FALSE;
        // -1 keeps the system from drawing its own caption over ours.
        DefSubclassProc(hwnd, message, wParam, -1);
        PaintFrame(hwnd, st, res, nullptr);
        // TRUE lets the activation change go ahead.
        return TRUE;
    case WM_PRINT: {
        // The default draws the window first; the frame goes over it only when the non-client area
        // was asked for.
        LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        if ((lParam & PRF_NONCLIENT) != 0)
            PaintFrame(hwnd, st, res, reinterpret_cast<HDC>(wParam));
        return result;
    }
    case WM_SETTEXT:
    case WM_SETICON: {
        // The default handling can draw the system caption with the new text or icon, so the frame
        // is painted after it.
        LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        PaintFrame(hwnd, st, res, nullptr);
        return result;
    }
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT HitTest(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    LRESULT hit = DefSubclassProc(hwnd, WM_NCHITTEST, wParam, lParam);
    // Only answers in the caption area are remapped; borders, sizing edges and the client area
    // keep the system's answer.
    if (hit != HTCAPTION && hit != HTCLOSE && hit != HTMINBUTTON && hit != HTMAXBUTTON && hit != HTHELP)
        return hit;
    POINT at = WindowPoint(hwnd, {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
    // The close button is where the engine draws it, not where the system would.
    RECT close = MeasureFrame(hwnd).close;
    // The minimize, maximize and help areas become plain caption unless they fall on the engine's
    // close button.
    return PtInRect(&close, at) ? HTCLOSE : HTCAPTION;
}

// The pointer onto the close button or off it, followed until it leaves the frame.
void FollowPointer(HWND hwnd, UINT message, WPARAM wParam, WindowState& st, const Resources& res)
{
    // The hit code of WM_NCMOUSEMOVE arrives in wParam; WM_NCMOUSELEAVE always counts as off the
    // button.
    bool over = message == WM_NCMOUSEMOVE && wParam == HTCLOSE;
    if (over == st.hover)
        return;
    st.hover = over;
    if (message == WM_NCMOUSEMOVE) {
        // Non-client leave tracking is requested again on each move that changes the state, so
        // leaving the frame always clears the hover.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE | TME_NONCLIENT, hwnd, 0};
        TrackMouseEvent(&track);
    }
    PaintFrame(hwnd, st, res, nullptr);
}

// The close button held down: followed under capture, and the window closed if it is let go on the button.
std::optional<LRESULT> ClosePress(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WindowState& st,
                                  const Resources& res)
{
    if (message == WM_NCLBUTTONDOWN || message == WM_NCLBUTTONDBLCLK) {
        if (wParam != HTCLOSE)
            return std::nullopt;
        st.pressing = st.pressedInside = true;
        // Capture makes the following moves and the release arrive as client-area messages, which
        // OnCloseButton reads.
        SetCapture(hwnd);
        PaintFrame(hwnd, st, res, nullptr);
        return 0;
    }
    // Outside a press, every other message goes on to the default handling.
    if (!st.pressing)
        return std::nullopt;
    switch (message) {
    case WM_MOUSEMOVE: {
        bool inside = OnCloseButton(hwnd, lParam);
        // Repaints only when the pointer crosses the button's edge.
        if (inside != st.pressedInside) {
            st.pressedInside = inside;
            PaintFrame(hwnd, st, res, nullptr);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        // Where the button is let go decides, whatever moves were seen before.
        bool close = OnCloseButton(hwnd, lParam);
        ReleaseCapture();  // WM_CAPTURECHANGED ends the press
        if (close)
            SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    case WM_CAPTURECHANGED:
        st.pressing = st.pressedInside = false;
        PaintFrame(hwnd, st, res, nullptr);
        // Breaks instead of returning, so the default handling also sees the capture change.
        break;
    }
    return std::nullopt;
}

}  // namespace

LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WindowState& st, const Resources& res)
{
    // Handled before the frame mode check, so the client background is the skin's in both modes.
    if (message == WM_ERASEBKGND) {
        PaintClient(hwnd, reinterpret_cast<HDC>(wParam), res);
        return 1;
    }
    // The setup runs only while the frame is the engine's, and its result decides every later
    // message.
    if (message == WM_CREATE && st.frame == FrameDrawing::Ours)
        st.frame = SetUpFrame(hwnd, res);
    // When the system draws the frame in the skin's colours, everything else is left to it.
    if (st.frame != FrameDrawing::Ours)
        return DefSubclassProc(hwnd, message, wParam, lParam);

    switch (message) {
    case WM_NCPAINT:
    case kUahDrawCaption:
    case kUahDrawFrame:
    case WM_NCACTIVATE:
    case WM_SETTEXT:
    case WM_SETICON:
    case WM_PRINT: return FrameDrawingMessage(hwnd, message, wParam, lParam, st, res);
    case WM_NCHITTEST: return HitTest(hwnd, wParam, lParam);
    case WM_NCMOUSEMOVE:
    // Hover tracking is added on top of the default handling, which still runs.
    case WM_NCMOUSELEAVE: FollowPointer(hwnd, message, wParam, st, res); break;
    default:
        // Messages of the close-button press are consumed here; all others fall through to the
        // default.
        if (std::optional<LRESULT> handled = ClosePress(hwnd, message, wParam, lParam, st, res))
            return *handled;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace skin::win32
