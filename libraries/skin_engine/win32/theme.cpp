#include "libraries/skin_engine/win32/theme.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "libraries/skin_engine/win32/paint.h"

namespace skin::win32 {
namespace {

constexpr UINT_PTR kSubclassId = 0x53484531;  // ".SHE" 1
constexpr LONG kButtonTypeMask = 0x0f;
// Sent by the system's themed frame code to draw the caption and frame past WM_NCPAINT.
constexpr UINT kUahDrawCaption = 0x00ae;
constexpr UINT kUahDrawFrame = 0x00af;

struct GdiDelete {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using FontPtr = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiDelete>;
using BrushPtr = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiDelete>;

// What the engine draws with: the skin and the GDI objects made from it, never changed once made.
struct Resources {
    Skin skin;
    FontPtr controlFont;
    FontPtr titleFont;
    std::map<COLORREF, BrushPtr> brushes;  // for WM_CTLCOLOR*, one per surface's solid colour

    HBRUSH Brush(COLORREF colour) const
    {
        auto found = brushes.find(colour);
        return found != brushes.end() ? found->second.get() : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    }
    // The one colour standing in for a surface where GDI takes a solid brush.
    COLORREF Solid(const Look& look) const
    {
        COLORREF under = SolidColourOf(skin.window.body.fill, RGB(255, 255, 255));
        return SolidColourOf(look.fill, under);
    }
};

// Relay: a static text used as a page holds controls, whose colour requests would otherwise get the system's colours.
enum class Kind { Frame, Container, PushButton, Tabs, Edit, Relay };
enum class FrameDrawing { None, Ours, SystemColours };
enum class Moment { Existing, Creating };

struct WindowState {
    Kind kind = Kind::Container;
    FrameDrawing frame = FrameDrawing::None;
    bool dialog = false;  // a message box or other dialog: drawn with the skin's message box look
    bool active = false;
    bool hover = false;  // the pointer over the push button or the caption's close button
    bool pressing = false;  // the close button held down
    bool pressedInside = false;
    int hoverTab = -1;
};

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
    return engine.resources;
}

HMODULE ThisModule()
{
    HMODULE module = nullptr;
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

// ---- Resources -------------------------------------------------------------------------------

FontPtr MakeFont(const Font& font)
{
    HDC screen = GetDC(nullptr);
    int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    std::wstring family(font.family.begin(), font.family.end());  // ASCII only, as the reader made sure
    return FontPtr(CreateFontW(-MulDiv(font.sizePoints, dpi, 72), 0, 0, 0, font.weight, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, family.c_str()));
}

std::shared_ptr<const Resources> MakeResources(const Skin& skin)
{
    auto made = std::make_shared<Resources>();
    made->skin = skin;
    made->controlFont = MakeFont(skin.window.font);
    made->titleFont = MakeFont(skin.titleBar.font);
    for (const Look* look : {&skin.window.body, &skin.tabs.page, &skin.dialog.body, &skin.entry.normal,
                             &skin.entry.focused, &skin.entry.disabled}) {
        COLORREF colour = made->Solid(*look);
        if (made->brushes.find(colour) == made->brushes.end())
            made->brushes.emplace(colour, BrushPtr(CreateSolidBrush(colour)));
    }
    return made;
}

// ---- Which windows, and the surfaces they sit on -------------------------------------------------

bool ClassIs(HWND hwnd, const wchar_t* name)
{
    wchar_t buffer[64] = {};
    GetClassNameW(hwnd, buffer, 64);
    return lstrcmpiW(buffer, name) == 0;
}

// The program's own windows, its dialogs and message boxes, and the common controls in them; never a window
// of another component (the web control's, tooltips, menus), which draws itself.
std::optional<Kind> Classify(HWND hwnd, LONG style)
{
    bool ours = reinterpret_cast<HMODULE>(GetClassLongPtrW(hwnd, GCLP_HMODULE)) == GetModuleHandleW(nullptr);
    bool dialog = ClassIs(hwnd, L"#32770");
    if ((style & WS_CHILD) == 0)
        return ours || dialog ? std::optional(Kind::Frame) : std::nullopt;
    if (ClassIs(hwnd, L"Button")) {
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

// The tab strip's lower edge in the tab control's client coordinates: the page lies below it.
int StripBottom(HWND tabs)
{
    int bottom = 0;
    int count = TabCtrl_GetItemCount(tabs);
    for (int i = 0; i < count; ++i) {
        RECT item{};
        if (TabCtrl_GetItemRect(tabs, i, &item))
            bottom = std::max<int>(bottom, item.bottom);
    }
    return bottom;
}

struct Surface {
    const Look* look;
    RECT span;  // where its gradient runs, in the asking window's client coordinates
};

// What a window's client area stands on: a tab control's page, a message box's body or a window's body.
Surface SurfaceOf(HWND hwnd, const Skin& skin)
{
    for (HWND owner = hwnd; owner != nullptr; owner = GetAncestor(owner, GA_PARENT)) {
        bool topLevel = (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD) == 0;
        bool tabs = !topLevel && ClassIs(owner, WC_TABCONTROLW);
        if (!topLevel && !tabs)
            continue;
        RECT span{};
        GetClientRect(owner, &span);
        if (tabs)
            span.top = StripBottom(owner);
        MapWindowPoints(owner, hwnd, reinterpret_cast<POINT*>(&span), 2);
        const Look* look = tabs ? &skin.tabs.page : ClassIs(owner, L"#32770") ? &skin.dialog.body : &skin.window.body;
        return {look, span};
    }
    return {&skin.window.body, {}};
}

void PaintSurface(Canvas& canvas, HWND hwnd, const RECT& area, const Skin& skin)
{
    Surface surface = SurfaceOf(hwnd, skin);
    canvas.FillSolid(skin.window.body.fill.stops.front().colour, area);
    canvas.FillShape(surface.look->fill, area, surface.span, 0, kSquare);
}

// A control's background: the surface of the window it sits in, at its place there.
void PaintSurfaceBehind(Canvas& canvas, HWND control, const RECT& area, const Skin& skin)
{
    HWND parent = GetParent(control);
    if (parent == nullptr)
        return;
    Surface surface = SurfaceOf(parent, skin);
    MapWindowPoints(parent, control, reinterpret_cast<POINT*>(&surface.span), 2);
    canvas.FillSolid(skin.window.body.fill.stops.front().colour, area);
    canvas.FillShape(surface.look->fill, area, surface.span, 0, kSquare);
}

std::wstring WindowText(HWND hwnd)
{
    std::wstring text(static_cast<size_t>(std::max(GetWindowTextLengthW(hwnd), 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(std::max(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())), 0)));
    return text;
}

// Drawn again at once through WM_PAINT, so that the system's clipping of siblings and children applies.
void Redraw(HWND hwnd)
{
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// ---- Background colours handed to the controls that draw themselves ---------------------------------

LRESULT ControlColour(HWND hwnd, UINT message, HDC dc, HWND control, const Resources& res)
{
    const Skin& skin = res.skin;
    const Look* look = SurfaceOf(hwnd, skin).look;
    bool edit = ClassIs(control, L"Edit");
    if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX)
        look = GetFocus() == control ? &skin.entry.focused : &skin.entry.normal;
    else if (message == WM_CTLCOLORSTATIC && edit)  // read-only or disabled edit boxes ask as statics
        look = IsWindowEnabled(control) ? &skin.entry.normal : &skin.entry.disabled;
    COLORREF colour = res.Solid(*look);
    SetTextColor(dc, ToColorRef(look->text));
    SetBkColor(dc, colour);
    return reinterpret_cast<LRESULT>(res.Brush(colour));
}

bool IsControlColour(UINT message)
{
    return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
}

// ---- Caption and frame ---------------------------------------------------------------------------

struct DwmCalls {
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    using IsCompositionEnabled = HRESULT(WINAPI*)(BOOL*);
    SetAttribute setAttribute = nullptr;
    IsCompositionEnabled isCompositionEnabled = nullptr;
};

// Bound by name: the engine imports nothing beyond what every Windows has.
const DwmCalls& Dwm()
{
    static const DwmCalls calls = [] {
        DwmCalls found;
        if (HMODULE dwm = LoadLibraryW(L"dwmapi.dll")) {
            found.setAttribute = reinterpret_cast<DwmCalls::SetAttribute>(
                reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
            found.isCompositionEnabled = reinterpret_cast<DwmCalls::IsCompositionEnabled>(
                reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
        }
        return found;
    }();
    return calls;
}

DWORD WindowsBuild()
{
    using GetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    auto getVersion = reinterpret_cast<GetVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    return getVersion != nullptr && getVersion(&version) == 0 ? version.dwBuildNumber : 0;
}

bool Composited()
{
    BOOL enabled = FALSE;
    return Dwm().isCompositionEnabled != nullptr && Dwm().setAttribute != nullptr &&
        SUCCEEDED(Dwm().isCompositionEnabled(&enabled)) && enabled;
}

bool SetSystemFrameColours(HWND hwnd, const Resources& res)
{
    enum : DWORD { kBorderColour = 34, kCaptionColour = 35, kTextColour = 36 };
    const Skin& skin = res.skin;
    COLORREF border = ToColorRef(skin.window.body.border);
    COLORREF caption = SolidColourOf(skin.titleBar.active.fill, border);
    COLORREF text = ToColorRef(skin.titleBar.active.text);
    return SUCCEEDED(Dwm().setAttribute(hwnd, kBorderColour, &border, sizeof(border))) &&
        SUCCEEDED(Dwm().setAttribute(hwnd, kCaptionColour, &caption, sizeof(caption))) &&
        SUCCEEDED(Dwm().setAttribute(hwnd, kTextColour, &text, sizeof(text)));
}

// Windows 11's compositor takes caption and frame colours; elsewhere (Windows 10, Wine) the engine draws them,
// which a compositor allows once it is told to leave the frame alone.
FrameDrawing SetUpFrame(HWND hwnd, const Resources& res)
{
    enum : DWORD { kNonClientRenderingPolicy = 2, kRenderingDisabled = 1 };
    constexpr DWORD kFirstWindows11Build = 22000;
    if (!Composited())
        return FrameDrawing::Ours;
    if (WindowsBuild() >= kFirstWindows11Build && SetSystemFrameColours(hwnd, res))
        return FrameDrawing::SystemColours;
    DWORD policy = kRenderingDisabled;
    Dwm().setAttribute(hwnd, kNonClientRenderingPolicy, &policy, sizeof(policy));
    return FrameDrawing::Ours;
}

// A frame the engine can draw whole: a caption whose only button is the close button.
bool DrawableFrame(LONG style)
{
    return (style & WS_CAPTION) == WS_CAPTION && (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0;
}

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
    OffsetRect(&client, origin.x - window.left, origin.y - window.top);
    g.client = client;
    int border = std::max<int>(client.left, 0);
    int captionBottom = GetMenu(hwnd) != nullptr ? border + GetSystemMetrics(SM_CYCAPTION) : client.top;
    g.caption = {border, border, g.width - border, std::max(captionBottom, border)};
    int height = std::max<int>(g.caption.bottom - g.caption.top - 6, 0);
    int width = height + height / 2;
    g.close = {g.caption.right - 4 - width, g.caption.top + 3, g.caption.right - 4, g.caption.top + 3 + height};
    return g;
}

void PaintFrame(HWND hwnd, const WindowState& st, const Resources& res, HDC given)
{
    const Skin& skin = res.skin;
    FrameGeometry g = MeasureFrame(hwnd);
    HDC dc = given != nullptr ? given : GetWindowDC(hwnd);
    if (dc == nullptr)
        return;
    {
        Canvas canvas(dc, g.width, g.height);
        const TitleBarStyle& bar = skin.titleBar;
        const Look& caption = st.dialog ? skin.dialog.body : st.active ? bar.active : bar.backdrop;
        canvas.FillSolid(st.dialog ? skin.dialog.body.border : skin.window.body.border, {0, 0, g.width, g.height});
        canvas.FillShape(caption.fill, g.caption, g.caption, 0, kSquare);
        if (!st.dialog)
            canvas.FillSolid(caption.border, {g.caption.left, g.caption.bottom - 1, g.caption.right, g.caption.bottom});

        RECT title = g.caption;
        title.left += 6;
        title.right = g.close.left - 4;
        auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_SMALL2, 0));
        if (icon == nullptr)
            icon = reinterpret_cast<HICON>(GetClassLongPtrW(hwnd, GCLP_HICONSM));
        if (icon != nullptr) {
            int size = std::min<int>(GetSystemMetrics(SM_CXSMICON), title.bottom - title.top);
            DrawIconEx(canvas.Dc(), title.left, (title.top + title.bottom - size) / 2, icon, size, size, 0, nullptr,
                       DI_NORMAL);
            title.left += size + 4;
        }
        std::wstring text = WindowText(hwnd);
        canvas.Text(text.c_str(), static_cast<int>(text.size()), res.titleFont.get(), caption.text, title,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);

        const Look& close = st.pressing && st.pressedInside ? bar.closePressed
            : st.hover                                      ? bar.closeHover
                                                            : bar.closeNormal;
        canvas.PaintLook(close, g.close, g.close, 1, bar.buttonRadius, kAllCorners);
        int arm = std::max<int>(std::min(g.close.right - g.close.left, g.close.bottom - g.close.top) / 4, 2);
        int cx = (g.close.left + g.close.right) / 2, cy = (g.close.top + g.close.bottom) / 2;
        HPEN pen = CreatePen(PS_SOLID, 2, ToColorRef(close.text));
        HGDIOBJ oldPen = SelectObject(canvas.Dc(), pen);
        MoveToEx(canvas.Dc(), cx - arm, cy - arm, nullptr);
        LineTo(canvas.Dc(), cx + arm, cy + arm);
        MoveToEx(canvas.Dc(), cx + arm, cy - arm, nullptr);
        LineTo(canvas.Dc(), cx - arm, cy + arm);
        SelectObject(canvas.Dc(), oldPen);
        DeleteObject(pen);

        int saved = SaveDC(dc);
        ExcludeClipRect(dc, g.client.left, g.client.top, g.client.right, g.client.bottom);
        canvas.CopyTo(dc, 0, 0);
        RestoreDC(dc, saved);
    }
    if (given == nullptr)
        ReleaseDC(hwnd, dc);
}

POINT WindowPoint(HWND hwnd, POINT screen)
{
    RECT window{};
    GetWindowRect(hwnd, &window);
    return {screen.x - window.left, screen.y - window.top};
}

// Whether a point in client coordinates, as mouse messages under capture carry it, is on the close button.
bool OnCloseButton(HWND hwnd, LPARAM clientPoint)
{
    POINT at{static_cast<short>(LOWORD(clientPoint)), static_cast<short>(HIWORD(clientPoint))};
    ClientToScreen(hwnd, &at);
    RECT close = MeasureFrame(hwnd).close;
    return PtInRect(&close, WindowPoint(hwnd, at)) != FALSE;
}

void PaintClient(HWND hwnd, HDC dc, const Resources& res)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    Canvas canvas(dc, client.right, client.bottom);
    PaintSurface(canvas, hwnd, client, res.skin);
    canvas.CopyTo(dc, 0, 0);
}

LRESULT FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, WindowState& st, const Resources& res)
{
    if (message == WM_ERASEBKGND) {
        PaintClient(hwnd, reinterpret_cast<HDC>(wParam), res);
        return 1;
    }
    if (message == WM_CREATE && st.frame == FrameDrawing::Ours)
        st.frame = SetUpFrame(hwnd, res);
    if (st.frame != FrameDrawing::Ours)
        return DefSubclassProc(hwnd, message, wParam, lParam);

    switch (message) {
    case WM_NCPAINT: PaintFrame(hwnd, st, res, nullptr); return 0;
    case kUahDrawCaption:
    case kUahDrawFrame: return 0;
    case WM_NCACTIVATE:
        st.active = wParam != FALSE;
        // -1 keeps the system from drawing its own caption over ours.
        DefSubclassProc(hwnd, message, wParam, -1);
        PaintFrame(hwnd, st, res, nullptr);
        return TRUE;
    case WM_SETTEXT:
    case WM_SETICON: {
        LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        PaintFrame(hwnd, st, res, nullptr);
        return result;
    }
    case WM_PRINT: {
        LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        if ((lParam & PRF_NONCLIENT) != 0)
            PaintFrame(hwnd, st, res, reinterpret_cast<HDC>(wParam));
        return result;
    }
    case WM_NCHITTEST: {
        LRESULT hit = DefSubclassProc(hwnd, message, wParam, lParam);
        if (hit != HTCAPTION && hit != HTCLOSE && hit != HTMINBUTTON && hit != HTMAXBUTTON && hit != HTHELP)
            return hit;
        POINT at = WindowPoint(hwnd, {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        // The close button is where the engine draws it, not where the system would.
        RECT close = MeasureFrame(hwnd).close;
        return PtInRect(&close, at) ? HTCLOSE : HTCAPTION;
    }
    case WM_NCMOUSEMOVE: {
        bool over = wParam == HTCLOSE;
        if (over != st.hover) {
            st.hover = over;
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE | TME_NONCLIENT, hwnd, 0};
            TrackMouseEvent(&track);
            PaintFrame(hwnd, st, res, nullptr);
        }
        break;
    }
    case WM_NCMOUSELEAVE:
        if (st.hover) {
            st.hover = false;
            PaintFrame(hwnd, st, res, nullptr);
        }
        break;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        if (wParam != HTCLOSE)
            break;
        st.pressing = st.pressedInside = true;
        SetCapture(hwnd);
        PaintFrame(hwnd, st, res, nullptr);
        return 0;
    case WM_MOUSEMOVE:
        if (st.pressing) {
            bool inside = OnCloseButton(hwnd, lParam);
            if (inside != st.pressedInside) {
                st.pressedInside = inside;
                PaintFrame(hwnd, st, res, nullptr);
            }
            return 0;
        }
        break;
    case WM_LBUTTONUP:
        if (st.pressing) {
            // Where the button is let go decides, whatever moves were seen before.
            bool close = OnCloseButton(hwnd, lParam);
            ReleaseCapture();  // WM_CAPTURECHANGED ends the press
            if (close)
                SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
        break;
    case WM_CAPTURECHANGED:
        if (st.pressing) {
            st.pressing = st.pressedInside = false;
            PaintFrame(hwnd, st, res, nullptr);
        }
        break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// ---- Push buttons ----------------------------------------------------------------------------------

const Look& ButtonLook(HWND hwnd, const WindowState& st, const ButtonStyle& style)
{
    if (!IsWindowEnabled(hwnd))
        return style.disabled;
    if ((SendMessageW(hwnd, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0)
        return style.pressed;
    if (st.hover)
        return style.hover;
    return GetFocus() == hwnd ? style.focused : style.normal;
}

void PaintButton(HWND hwnd, HDC dc, const WindowState& st, const Resources& res)
{
    const ButtonStyle& style = res.skin.button;
    RECT client{};
    GetClientRect(hwnd, &client);
    Canvas canvas(dc, client.right, client.bottom);
    PaintSurfaceBehind(canvas, hwnd, client, res.skin);
    const Look& look = ButtonLook(hwnd, st, style);
    canvas.PaintLook(look, client, client, style.borderWidth, style.radius, kAllCorners);
    std::wstring text = WindowText(hwnd);
    RECT box = client;
    InflateRect(&box, -(style.borderWidth + 2), -style.borderWidth);
    UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    if ((SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEACCEL) != 0)
        format |= DT_HIDEPREFIX;
    canvas.Text(text.c_str(), static_cast<int>(text.size()), res.controlFont.get(), look.text, box, format);
    canvas.CopyTo(dc, 0, 0);
}

// ---- Tab controls -----------------------------------------------------------------------------------

void PaintTabs(HWND hwnd, HDC dc, const WindowState& st, const Resources& res)
{
    const TabsStyle& style = res.skin.tabs;
    RECT client{};
    GetClientRect(hwnd, &client);
    Canvas canvas(dc, client.right, client.bottom);
    PaintSurfaceBehind(canvas, hwnd, client, res.skin);

    int stripBottom = StripBottom(hwnd);
    RECT strip{0, 0, client.right, stripBottom};
    canvas.FillShape(style.strip.fill, strip, strip, 0, kSquare);
    RECT page{0, stripBottom, client.right, client.bottom};
    canvas.PaintLook(style.page, page, page, 1, 0, kSquare);

    int count = TabCtrl_GetItemCount(hwnd);
    int selected = TabCtrl_GetCurSel(hwnd);
    // The checked tab last, since it stands out over its neighbours and into the page's edge.
    std::vector<int> order;
    for (int i = 0; i < count; ++i)
        if (i != selected)
            order.push_back(i);
    if (selected >= 0 && selected < count)
        order.push_back(selected);
    for (int i : order) {
        RECT item{};
        if (!TabCtrl_GetItemRect(hwnd, i, &item))
            continue;
        bool checked = i == selected;
        const Look& look = checked ? style.checked : i == st.hoverTab ? style.hover : style.normal;
        if (checked) {
            InflateRect(&item, 2, 0);
            item.top = std::max<int>(item.top - 2, 0);
            item.bottom = stripBottom + 1;
        }
        canvas.PaintLook(look, item, item, 1, style.radius, kTopCorners);
        if (checked) {
            canvas.FillSolid(FillColourAt(look.fill, 1.0),
                             {item.left + 1, stripBottom, item.right - 1, stripBottom + 1});
            if (style.accentWidth > 0)
                canvas.FillSolid(style.accent,
                                 {item.left + 1, stripBottom + 1 - style.accentWidth, item.right - 1, stripBottom + 1});
        }
        wchar_t text[128] = {};
        TCITEMW info{};
        info.mask = TCIF_TEXT;
        info.pszText = text;
        info.cchTextMax = 128;
        if (TabCtrl_GetItem(hwnd, i, &info))
            canvas.Text(text, lstrlenW(text), res.controlFont.get(), look.text, item,
                        DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }

    // Pages that are the control's children draw themselves: the canvas must not cover them.
    int saved = SaveDC(dc);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        RECT area{};
        GetWindowRect(child, &area);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&area), 2);
        ExcludeClipRect(dc, area.left, area.top, area.right, area.bottom);
    }
    canvas.CopyTo(dc, 0, 0);
    RestoreDC(dc, saved);
}

// ---- Edit boxes: the frame around them; their inside comes from WM_CTLCOLOREDIT -----------------------

void PaintEditFrame(HWND hwnd, const Resources& res)
{
    const EntryStyle& style = res.skin.entry;
    RECT window{};
    GetWindowRect(hwnd, &window);
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    OffsetRect(&client, origin.x - window.left, origin.y - window.top);
    int width = window.right - window.left, height = window.bottom - window.top;
    if (client.left <= 0 && client.top <= 0 && client.right >= width && client.bottom >= height)
        return;
    const Look& look = !IsWindowEnabled(hwnd) ? style.disabled : GetFocus() == hwnd ? style.focused : style.normal;
    HDC dc = GetWindowDC(hwnd);
    if (dc == nullptr)
        return;
    {
        Canvas canvas(dc, width, height);
        RECT all{0, 0, width, height};
        canvas.FillSolid({GetRValue(res.Solid(look)), GetGValue(res.Solid(look)), GetBValue(res.Solid(look))}, all);
        canvas.PaintLook(look, all, all, std::max<int>(style.borderWidth, 1), 0, kSquare);
        int saved = SaveDC(dc);
        ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
        canvas.CopyTo(dc, 0, 0);
        RestoreDC(dc, saved);
    }
    ReleaseDC(hwnd, dc);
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
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, ThemedProc, kSubclassId);
        Forget(hwnd);
        return DefSubclassProc(hwnd, message, wParam, lParam);
    }
    WindowState& st = *reinterpret_cast<WindowState*>(data);
    std::shared_ptr<const Resources> res = Current();
    if (res == nullptr)
        return DefSubclassProc(hwnd, message, wParam, lParam);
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
    case Kind::Tabs: {
        auto paint = st.kind == Kind::Tabs ? PaintTabs : PaintButton;
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (dc != nullptr)
                paint(hwnd, dc, st, *res);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: paint(hwnd, reinterpret_cast<HDC>(wParam), st, *res); return 0;
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEMOVE: {
            int tab = -1;
            if (st.kind == Kind::Tabs) {
                TCHITTESTINFO hit{{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))}, 0};
                tab = TabCtrl_HitTest(hwnd, &hit);
            }
            bool changed = st.kind == Kind::Tabs ? tab != st.hoverTab : !st.hover;
            if (changed) {
                st.hover = true;
                st.hoverTab = tab;
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
                TrackMouseEvent(&track);
                InvalidateRect(hwnd, nullptr, FALSE);
            }
            break;
        }
        case WM_MOUSELEAVE:
            st.hover = false;
            st.hoverTab = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
            break;
        // The system's button draws itself at once on these; the skin goes back over it.
        case BM_SETSTATE:
        case BM_SETCHECK:
        case BM_SETSTYLE:
        case WM_SETTEXT:
        case WM_ENABLE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_UPDATEUISTATE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CAPTURECHANGED: {
            LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            if (IsWindow(hwnd))
                Redraw(hwnd);
            return result;
        }
        }
        break;
    }
    case Kind::Edit:
        switch (message) {
        case WM_NCPAINT: {
            LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            PaintEditFrame(hwnd, *res);
            return result;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE: {
            LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
            if (IsWindow(hwnd))
                RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
            return result;
        }
        }
        break;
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
        if (engine.windows.count(hwnd) != 0)
            return;
        auto made = std::make_unique<WindowState>();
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
    EnumChildWindows(hwnd, AdoptChild, 0);
    return TRUE;
}

// Every themed window drawn again with the skin now attached.
void RefreshAll(const Resources& res)
{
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
        if (hook == nullptr)
            return ThemeResult::HookRefused;
        PinModule();
        std::lock_guard lock(engine.mutex);
        engine.hooks.emplace(thread, hook);
    }
    {
        std::lock_guard lock(engine.mutex);
        engine.resources = res;
    }
    EnumThreadWindows(thread, AdoptTopLevel, 0);
    RefreshAll(*res);
    return ThemeResult::Attached;
}

}  // namespace skin::win32
