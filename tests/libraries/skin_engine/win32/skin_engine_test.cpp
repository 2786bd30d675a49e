// The Windows skin engine loaded by path into a process with a window of the program's kinds of controls: what it
// refuses, and the skin's colours read back from the window once attached.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "libraries/skin_engine/format/skin_format.h"
#include "libraries/skin_engine/skin_engine_api.h"
#include "tools/gallery/windows/on_screen.h"
#include "tools/skinc/skin_source.h"

namespace {

using AttachCall = SkinH_AttachRes_t*;

// ---- Skins, compiled from their sources as the build does ---------------------------------------------

// The sources' folder as the build saw it; a Linux path is reached through Wine's drive for "/".
std::string SkinSourceFolder()
{
    std::string folder = QY_SKIN_SOURCES;
    // A leading slash marks a Linux path, e.g. /work/skins becomes Z:/work/skins; any other path
    // is used as it stands.
    return folder.front() == '/' ? "Z:" + folder : folder;
}

// Compiles the source named with two zero-padded digits (3 gives 03.skin) and encodes it; on a
// compile error it records a failure and returns an empty vector.
std::vector<uint8_t> CompiledSkin(int number)
{
    char name[16];
    std::snprintf(name, sizeof(name), "%02d.skin", number);
    skin::Skin compiled;
    std::string error;
    if (!skin::CompileSkinFile(SkinSourceFolder() + "/" + name, compiled, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    return skin::EncodeSkin(compiled);
}

// Uses EXPECT rather than ASSERT, so a parse error is reported while the test goes on with a
// default Skin.
skin::Skin Parsed(const std::vector<uint8_t>& bytes)
{
    skin::Skin parsed;
    EXPECT_EQ(skin::ParseSkin(bytes, parsed), skin::SkinError::None);
    return parsed;
}

// ---- The engine, loaded once by its full path next to this test ------------------------------------------

struct Engine {
    HMODULE module = nullptr;
    AttachCall attach = nullptr;
};

Engine& LoadedEngine()
{
    // Built once per process on first use; later calls return the same handles, even if loading
    // failed.
    static Engine engine = [] {
        Engine loaded;
        wchar_t path[MAX_PATH * 4] = {};
        DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
        std::wstring full(path, length);
        // Keeps the executable's folder up to and including its last slash or backslash and
        // appends the DLL name, so the DLL is loaded by full path.
        full = full.substr(0, full.find_last_of(L"\\/") + 1) + L"SkinH_EL.dll";
        loaded.module = LoadLibraryW(full.c_str());
        if (loaded.module != nullptr)
            loaded.attach =
                reinterpret_cast<AttachCall>(reinterpret_cast<void*>(GetProcAddress(loaded.module, "SkinH_AttachRes")));
        return loaded;
    }();
    return engine;
}

// Set once any attach succeeds and never cleared; the first test reads it to know whether a window
// made later could already be themed.
bool attachedInThisProcess = false;

int32_t Attach(const uint8_t* bytes, int32_t length, const char* options = "", int32_t r1 = 0, int32_t r2 = 0,
               int32_t r3 = 0)
{
    // By default passes empty options and three zero reserved ints; the refusal test shows that
    // non-empty options or a non-zero reserved value give 20.
    int32_t result = LoadedEngine().attach(bytes, length, options, r1, r2, r3);
    attachedInThisProcess = attachedInThisProcess || result == 0;
    return result;
}

int32_t Attach(const std::vector<uint8_t>& bytes)
{
    return Attach(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// ---- A window with the program's kinds of controls ----------------------------------------------------------

void Pump(DWORD milliseconds = 150)
{
    // Defers to Settle from the on-screen helpers; 150 ms is the default wait after windows are
    // built or changed.
    Settle(milliseconds);
}

constexpr wchar_t kFrameClass[] = L"QySkinTestFrame";

void RegisterFrameClass()
{
    // Registered once per process; every later TestWindow reuses the class.
    static bool registered = [] {
        // The tab and standard control classes must be initialised before WC_TABCONTROLW windows
        // can be created.
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW frame{};
        frame.cbSize = sizeof(frame);
        // The frame uses only default message handling, so its look comes from that plus whatever
        // the engine adds.
        frame.lpfnWndProc = DefWindowProcW;
        frame.hInstance = GetModuleHandleW(nullptr);
        frame.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        // A system colour brush is given as the colour index plus one.
        frame.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        frame.lpszClassName = kFrameClass;
        return RegisterClassExW(&frame) != 0;
    }();
    // In gtest, an ASSERT inside a void helper ends only this helper on failure, not the calling
    // test.
    ASSERT_TRUE(registered);
}

// Owns a top-level frame and its controls; the constructor creates every handle, and they all go
// away with the frame in the destructor.
struct TestWindow {
    HWND frame = nullptr;
    HWND tabs = nullptr;
    HWND button = nullptr;
    HWND edit = nullptr;
    HWND pageButton = nullptr;  // on the tab control's page
    HWND pageEdit = nullptr;
    HWND heldEdit = nullptr;  // on a static text that holds it, as a page may be made

    explicit TestWindow(int x = 40)
    {
        RegisterFrameClass();
        HINSTANCE instance = GetModuleHandleW(nullptr);
        // WS_CLIPCHILDREN keeps the frame's own painting off its children; x lets a test place a
        // second window beside a first.
        frame = CreateWindowExW(0, kFrameClass, L"Skin test", WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, x, 40, 480,
                                360, nullptr, nullptr, instance, nullptr);
        // The RECT is read as left, top, width and height, not as corners: {20, 20, 420, 200} is
        // 420 wide and 200 high.
        auto child = [&](DWORD exStyle, const wchar_t* kind, const wchar_t* text, DWORD style, RECT at, HWND parent) {
            return CreateWindowExW(exStyle, kind, text, WS_CHILD | WS_VISIBLE | style, at.left, at.top, at.right,
                                   at.bottom, parent, nullptr, instance, nullptr);
        };
        tabs = child(0, WC_TABCONTROLW, L"", WS_CLIPSIBLINGS, {20, 20, 420, 200}, frame);
        for (const wchar_t* name : {L"One", L"Two", L"Three"}) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<wchar_t*>(name);
            TabCtrl_InsertItem(tabs, TabCtrl_GetItemCount(tabs), &item);
        }
        // Page controls are children of the tab control itself, not of the frame.
        pageButton = child(0, L"BUTTON", L"Page", BS_PUSHBUTTON, {20, 60, 100, 28}, tabs);
        pageEdit = child(WS_EX_CLIENTEDGE, L"EDIT", L"", ES_AUTOHSCROLL, {140, 60, 120, 24}, tabs);
        // With the edit inside a static, a control two levels below the tab control is also
        // checked.
        HWND holder = child(0, L"STATIC", L"", 0, {20, 100, 250, 44}, tabs);
        heldEdit = child(WS_EX_CLIENTEDGE, L"EDIT", L"", ES_AUTOHSCROLL, {10, 10, 120, 24}, holder);
        button = child(0, L"BUTTON", L"OK", BS_PUSHBUTTON, {20, 250, 100, 28}, frame);
        edit = child(WS_EX_CLIENTEDGE, L"EDIT", L"", ES_AUTOHSCROLL, {140, 250, 120, 24}, frame);
        ShowWindow(frame, SW_SHOW);
        UpdateWindow(frame);
        // Waits so the first paint is done before any pixel is read.
        Pump();
    }
    ~TestWindow()
    {
        // Destroying the frame also destroys every child window.
        DestroyWindow(frame);
        Pump(20);
    }
    // Copying is deleted because two copies would destroy the same frame.
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Everything drawn again, as after any change the test makes.
    void Repaint()
    {
        // RDW_FRAME and RDW_ALLCHILDREN also redraw the non-client area and every child;
        // RDW_UPDATENOW paints before returning.
        RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Pump(50);
    }

    // The colour shown at (x, y) of `window`, in its window coordinates (0, 0 is its outer corner).
    COLORREF PixelOf(HWND window, int x, int y) const
    {
        // Reads through the frame's window DC, at the target's outer corner relative to the
        // frame's plus (x, y); e.g. a frame at screen (40, 40) and a button at (63, 330) put
        // button pixel (2, 14) at (25, 304) in that DC.
        RECT outer{}, inner{};
        GetWindowRect(frame, &outer);
        GetWindowRect(window, &inner);
        HDC dc = GetWindowDC(frame);
        COLORREF colour = GetPixel(dc, inner.left - outer.left + x, inner.top - outer.top + y);
        ReleaseDC(frame, dc);
        return colour;
    }
    // The same in `window`'s client coordinates.
    COLORREF ClientPixelOf(HWND window, int x, int y) const
    {
        // Turns the client point into a screen point, then into an offset from the window's outer
        // corner, which PixelOf expects.
        POINT at{x, y};
        ClientToScreen(window, &at);
        RECT inner{};
        GetWindowRect(window, &inner);
        return PixelOf(window, at.x - inner.left, at.y - inner.top);
    }
    SIZE SizeOf(HWND window) const
    {
        RECT area{};
        GetWindowRect(window, &area);
        return {area.right - area.left, area.bottom - area.top};
    }
    // The caption's middle row and its lower edge, in window coordinates.
    int CaptionMiddle() const { return CaptionBottom() / 2; }
    // The client origin's distance from the frame's outer top, which is the caption plus the top
    // border; e.g. 31 if the client area starts 31 pixels down.
    int CaptionBottom() const
    {
        POINT origin{0, 0};
        ClientToScreen(frame, &origin);
        RECT outer{};
        GetWindowRect(frame, &outer);
        return origin.y - outer.top;
    }
};

// ---- Expected colours: the skin's own values -------------------------------------------------------------

// A fill at `position` (0 to 1 along its direction), over white where it is not opaque.
skin::Rgba FillAt(const skin::Fill& fill, double position)
{
    // A solid fill keeps its first stop; a gradient takes the last stop at or before the position
    // and blends toward the next one.
    const auto& stops = fill.stops;
    skin::Rgba colour = stops.front().colour;
    double percent = position * 100;
    for (size_t i = 1; i < stops.size() && fill.kind != skin::FillKind::Solid; ++i) {
        // At or past this stop: take its colour and move on to the next stop.
        if (percent >= stops[i].offset) {
            colour = stops[i].colour;
            continue;
        }
        // Strictly between two stops: a linear mix with rounding; e.g. stops 0 black and 100 (200,
        // 100, 50) at position 0.25 give t = 0.25 and red 200 × 0.25 + 0.5 = 50.5, truncated to
        // 50.
        if (percent > stops[i - 1].offset) {
            double t = (percent - stops[i - 1].offset) / (stops[i].offset - stops[i - 1].offset);
            auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * t + 0.5); };
            const skin::Rgba& a = stops[i - 1].colour;
            const skin::Rgba& b = stops[i].colour;
            colour = {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
        }
        // The first stop not yet reached ends the walk; a position at or before the first stop's
        // offset keeps that stop's colour.
        break;
    }
    return colour;
}

std::string Describe(COLORREF c)
{
    char text[16];
    // Lower-case #rrggbb text for failure messages.
    std::snprintf(text, sizeof(text), "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

::testing::AssertionResult Near(COLORREF shown, skin::Rgba expected, int tolerance = 4)
{
    // Only red, green and blue are compared, so the skin's alpha is ignored; each channel may
    // differ by up to the tolerance, and 0 demands an exact match.
    COLORREF want = RGB(expected.r, expected.g, expected.b);
    bool within = std::abs(GetRValue(shown) - GetRValue(want)) <= tolerance &&
        std::abs(GetGValue(shown) - GetGValue(want)) <= tolerance &&
        std::abs(GetBValue(shown) - GetBValue(want)) <= tolerance;
    if (within)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shown " << Describe(shown) << ", skin " << Describe(want);
}

// What a themed window of this skin shows, checked point by point.
void ExpectThemed(TestWindow& w, const skin::Skin& s)
{
    SIZE frame = w.SizeOf(w.frame);
    // Forces the active look, whether or not the frame has focus.
    SendMessageW(w.frame, WM_NCACTIVATE, TRUE, 0);
    w.Repaint();
    // The left edge at half height must show the window's border colour.
    EXPECT_TRUE(Near(w.PixelOf(w.frame, 0, frame.cy / 2), s.window.body.border)) << "frame";
    int captionTop = 0;
    // Scans down the caption's middle column past the rows that match the top-left corner pixel,
    // to find where the caption fill begins.
    while (captionTop < w.CaptionBottom() && w.PixelOf(w.frame, frame.cx / 2, captionTop) == w.PixelOf(w.frame, 0, 0))
        ++captionTop;
    // The fraction of the caption gradient at the middle row, measured at the row's centre; e.g.
    // top 1, bottom 31 and middle 15 give 14.5 / 30 ≈ 0.48.
    double captionMiddle = (w.CaptionMiddle() - captionTop + 0.5) / (w.CaptionBottom() - captionTop);
    int probeX = frame.cx * 3 / 5;  // clear of the title on the left and the close button on the right
    EXPECT_TRUE(Near(w.PixelOf(w.frame, probeX, w.CaptionMiddle()), FillAt(s.titleBar.active.fill, captionMiddle)))
        << "active caption";
    // The caption's last row is the line drawn in the active border colour.
    EXPECT_TRUE(Near(w.PixelOf(w.frame, probeX, w.CaptionBottom() - 1), s.titleBar.active.border))
        << "line under the caption";
    SendMessageW(w.frame, WM_NCACTIVATE, FALSE, 0);
    Pump(30);
    EXPECT_TRUE(Near(w.PixelOf(w.frame, probeX, w.CaptionMiddle()), FillAt(s.titleBar.backdrop.fill, captionMiddle)))
        << "inactive caption";
    // Restores the active look for the checks below.
    SendMessageW(w.frame, WM_NCACTIVATE, TRUE, 0);
    Pump(30);

    RECT client{};
    GetClientRect(w.frame, &client);
    // Client point (450, 300) is right of and below every control; the +0.5 samples the row's
    // centre on the body gradient.
    EXPECT_TRUE(Near(w.ClientPixelOf(w.frame, 450, 300), FillAt(s.window.body.fill, 300.5 / client.bottom)))
        << "window background";

    // Push buttons, on the window and on a tab page.
    for (HWND button : {w.button, w.pageButton}) {
        SIZE size = w.SizeOf(button);
        // E.g. a 28-pixel-high button gives 14.5 / 28 ≈ 0.52.
        double middle = (size.cy / 2 + 0.5) / size.cy;
        // Sampled borderWidth + 2 pixels in from the left, clear of the border.
        EXPECT_TRUE(
            Near(w.PixelOf(button, s.button.borderWidth + 2, size.cy / 2), FillAt(s.button.normal.fill, middle)))
            << "button face";
        if (s.button.borderWidth > 0) {
            EXPECT_TRUE(Near(w.PixelOf(button, 0, size.cy / 2), s.button.normal.border)) << "button border";
        }
    }

    // Edit boxes: inside from WM_CTLCOLOREDIT, frame drawn by the engine.
    for (HWND edit : {w.edit, w.pageEdit, w.heldEdit}) {
        SIZE size = w.SizeOf(edit);
        // The inside of an edit is checked at the fill's midpoint, whatever the row.
        skin::Rgba inside = FillAt(s.entry.normal.fill, 0.5);
        EXPECT_TRUE(Near(w.ClientPixelOf(edit, 3, 3), inside)) << "edit inside";
        EXPECT_TRUE(Near(w.PixelOf(edit, 0, size.cy / 2), s.entry.normal.border)) << "edit frame";
        // Asks the edit's parent for its colours on a scratch memory DC, then reads back the text
        // colour the handler set; this must match exactly.
        HDC dc = CreateCompatibleDC(nullptr);
        SendMessageW(GetParent(edit), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
        COLORREF text = GetTextColor(dc);
        DeleteDC(dc);
        EXPECT_TRUE(Near(text, s.entry.normal.text, 0)) << "edit text";
    }

    // Tabs: the checked one, a plain one, the strip beside them and the page under them.
    RECT checked{}, plain{};
    TabCtrl_GetItemRect(w.tabs, 0, &checked);
    TabCtrl_GetItemRect(w.tabs, 1, &plain);
    // Both tabs are sampled on the plain tab's middle row; the checked tab's larger tolerance is
    // explained in TabsFollowTheCheckedTabAndThePointer.
    int row = (plain.top + plain.bottom) / 2;
    double tabMiddle = (row - plain.top + 0.5) / (plain.bottom - plain.top);
    EXPECT_TRUE(Near(w.ClientPixelOf(w.tabs, plain.left + 4, row), FillAt(s.tabs.normal.fill, tabMiddle))) << "tab";
    EXPECT_TRUE(Near(w.ClientPixelOf(w.tabs, checked.left + 4, row), FillAt(s.tabs.checked.fill, 0.5), 12))
        << "checked tab";
    // Row 2 of the strip, taken as a fraction of the tab row's height.
    EXPECT_TRUE(Near(w.ClientPixelOf(w.tabs, 400, 2), FillAt(s.tabs.strip.fill, 2.5 / plain.bottom), 6)) << "strip";
    RECT tabClient{};
    GetClientRect(w.tabs, &tabClient);
    // The page gradient runs from the bottom of the tab row to the bottom of the tab control's
    // client area.
    EXPECT_TRUE(Near(w.ClientPixelOf(w.tabs, 300, 150),
                     FillAt(s.tabs.page.fill, (150.5 - plain.bottom) / (tabClient.bottom - plain.bottom))))
        << "page";
}

class SkinEngineWin32 : public ::testing::Test {
protected:
    // Every test needs the DLL and its entry point, so a failure here stops the suite.
    static void SetUpTestSuite()
    {
        ASSERT_NE(LoadedEngine().module, nullptr) << "SkinH_EL.dll next to the test";
        ASSERT_NE(LoadedEngine().attach, nullptr) << "SkinH_AttachRes by its plain name";
    }
};

// Declared first: gtest runs them in this order, so the refusals meet an engine that has themed nothing yet.
TEST_F(SkinEngineWin32, DamagedInputIsRefusedWithTheGtkEnginesCodesAndChangesNothing)
{
    std::vector<uint8_t> good = CompiledSkin(43);
    ASSERT_FALSE(good.empty());
    // Copies the good file, applies one edit and can reseal it, so only that edit is judged.
    auto edited = [&good](auto edit, bool seal) {
        std::vector<uint8_t> bytes = good;
        edit(bytes);
        if (seal)
            skin::SealSkin(bytes);
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t expected;
    };
    // Each expected code is also checked against ParseSkin below; bytes 20 and 21 are the low half
    // of the first section's length when sections begin at byte 16.
    const Case cases[] = {
        {"not a skin", edited([](auto& b) { b[1] = 'X'; }, false), 2},
        {"a later major version", edited([](auto& b) { b[4] = 2; }, true), 3},
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), 4},
        {"bytes past its length", edited([](auto& b) { b.push_back(0); }, false), 5},
        {"a byte changed", edited([](auto& b) { b[b.size() - 1] ^= 0x40; }, false), 6},
        {"a section past the end", edited([](auto& b) { b[16 + 4] = 0xff, b[16 + 5] = 0xff; }, true), 7},
    };

    TestWindow w;
    SIZE size = w.SizeOf(w.frame);
    // Four pixels a skin would change: the frame edge, the caption, the button face and the inside
    // of the edit.
    auto look = [&] {
        return std::vector<COLORREF>{w.PixelOf(w.frame, 0, size.cy / 2), w.PixelOf(w.frame, size.cx * 3 / 5, 8),
                                     w.PixelOf(w.button, 4, 14), w.ClientPixelOf(w.edit, 3, 3)};
    };
    std::vector<COLORREF> before = look();
    for (const Case& c : cases) {
        // The same code as the shared reader gives, which is the GTK engine's answer too.
        skin::Skin unused;
        EXPECT_EQ(static_cast<int32_t>(skin::ParseSkin(c.bytes, unused)), c.expected) << c.what;
        EXPECT_EQ(Attach(c.bytes), c.expected) << c.what;
    }
    const char options[] = "dark";
    // Null, zero and negative lengths all give 1.
    EXPECT_EQ(Attach(nullptr, 0), 1) << "no skin";
    EXPECT_EQ(Attach(good.data(), 0), 1) << "length 0";
    EXPECT_EQ(Attach(good.data(), -5), 1) << "negative length";
    // A good skin is still refused with 20 when the options are non-empty or a reserved argument
    // is non-zero.
    EXPECT_EQ(Attach(good.data(), static_cast<int32_t>(good.size()), options), 20) << "options";
    EXPECT_EQ(Attach(good.data(), static_cast<int32_t>(good.size()), "", 0, 1, 0), 20) << "reserved";

    w.Repaint();
    // The pixels must be exactly equal, so nothing about the window may have changed.
    EXPECT_EQ(look(), before) << "a refused skin leaves the look as it was";
    // Skipped once any attach has succeeded in this process, since new windows would then be
    // themed.
    if (!attachedInThisProcess) {
        // Nothing attached, so nothing themed: a window made now shows no skin's frame either.
        TestWindow later(60);
        skin::Skin s = Parsed(good);
        // A window made now must not show the skin's border colour.
        EXPECT_FALSE(Near(later.PixelOf(later.frame, 0, later.SizeOf(later.frame).cy / 2), s.window.body.border));
    }
}

TEST_F(SkinEngineWin32, Skin43ThemesTheWindowsThereAtAttach)
{
    std::vector<uint8_t> bytes = CompiledSkin(43);
    TestWindow w;
    // The window exists before the attach, so the attach itself must theme it.
    ASSERT_EQ(Attach(bytes), 0);
    Pump();
    ExpectThemed(w, Parsed(bytes));
}

TEST_F(SkinEngineWin32, AWindowCreatedAfterAttachIsThemedToo)
{
    std::vector<uint8_t> bytes = CompiledSkin(43);
    ASSERT_EQ(Attach(bytes), 0);
    // Made after the attach, so the engine must theme new windows too.
    TestWindow w(80);
    ExpectThemed(w, Parsed(bytes));
}

TEST_F(SkinEngineWin32, PushButtonsShowTheLookOfTheirState)
{
    std::vector<uint8_t> bytes = CompiledSkin(43);
    ASSERT_EQ(Attach(bytes), 0);
    // A local copy of the parsed style, so the look references in the cases below stay valid
    // through the whole loop.
    skin::ButtonStyle s = Parsed(bytes).button;
    TestWindow w;
    struct Case {
        const char* state;
        void (*enter)(HWND);
        void (*leave)(HWND);
        const skin::Look& look;
    };
    // Each case enters a state, checks it and leaves it again, so the next case starts from the
    // normal look.
    const Case cases[] = {
        {"normal", [](HWND) {}, [](HWND) {}, s.normal},
        {"pressed", [](HWND b) { SendMessageW(b, BM_SETSTATE, TRUE, 0); },
         [](HWND b) { SendMessageW(b, BM_SETSTATE, FALSE, 0); }, s.pressed},
        {"disabled", [](HWND b) { EnableWindow(b, FALSE); }, [](HWND b) { EnableWindow(b, TRUE); }, s.disabled},
        {"focused", [](HWND b) { SetFocus(b); }, [](HWND) { SetFocus(nullptr); }, s.focused},
        {"under the pointer", [](HWND b) { SendMessageW(b, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)); },
         [](HWND b) { SendMessageW(b, WM_MOUSELEAVE, 0, 0); }, s.hover},
    };
    SIZE size = w.SizeOf(w.button);
    for (const Case& c : cases) {
        c.enter(w.button);
        Pump(30);
        EXPECT_TRUE(Near(w.PixelOf(w.button, s.borderWidth + 2, size.cy / 2),
                         FillAt(c.look.fill, (size.cy / 2 + 0.5) / size.cy)))
            << c.state << " face";
        if (s.borderWidth > 0) {
            EXPECT_TRUE(Near(w.PixelOf(w.button, 0, size.cy / 2), c.look.border)) << c.state << " border";
        }
        c.leave(w.button);
    }
}

TEST_F(SkinEngineWin32, TabsFollowTheCheckedTabAndThePointer)
{
    std::vector<uint8_t> bytes = CompiledSkin(43);
    ASSERT_EQ(Attach(bytes), 0);
    skin::TabsStyle s = Parsed(bytes).tabs;
    TestWindow w;
    // Tab 1 is checked, tab 2 is under the pointer and tab 0 is left plain.
    TabCtrl_SetCurSel(w.tabs, 1);
    RECT hovered{};
    TabCtrl_GetItemRect(w.tabs, 2, &hovered);
    // The pointer goes 6 pixels inside tab 2's top-left corner, in the tab control's client
    // coordinates.
    SendMessageW(w.tabs, WM_MOUSEMOVE, 0, MAKELPARAM(hovered.left + 6, hovered.top + 6));
    Pump(50);
    struct Case {
        int tab;
        const skin::Look& look;
        int tolerance;  // the checked tab stands 2 pixels higher, so its middle row sits off its gradient's
    };
    const Case cases[] = {{0, s.normal, 4}, {1, s.checked, 12}, {2, s.hover, 4}};
    for (const Case& c : cases) {
        RECT item{};
        TabCtrl_GetItemRect(w.tabs, c.tab, &item);
        int row = (item.top + item.bottom) / 2;
        EXPECT_TRUE(Near(w.ClientPixelOf(w.tabs, item.left + 4, row),
                         FillAt(c.look.fill, (row - item.top + 0.5) / (item.bottom - item.top)), c.tolerance))
            << "tab " << c.tab;
    }
}

TEST_F(SkinEngineWin32, ASecondSkinReplacesTheFirst)
{
    std::vector<uint8_t> first = CompiledSkin(43);
    std::vector<uint8_t> second = CompiledSkin(3);
    skin::Skin a = Parsed(first), b = Parsed(second);
    // The borders must differ so ExpectThemed can tell which skin is shown.
    ASSERT_NE(a.window.body.border, b.window.body.border) << "pick skins that differ";
    TestWindow w;
    ASSERT_EQ(Attach(first), 0);
    ASSERT_EQ(Attach(second), 0);
    Pump();
    // Only the second skin's colours may show.
    ExpectThemed(w, b);
}

TEST_F(SkinEngineWin32, TheCloseButtonDrawnByTheEngineClosesTheWindow)
{
    std::vector<uint8_t> bytes = CompiledSkin(43);
    ASSERT_EQ(Attach(bytes), 0);
    skin::TitleBarStyle bar = Parsed(bytes).titleBar;
    // Releasing off the button must not close the window; releasing on it must.
    for (bool releaseInside : {false, true}) {
        TestWindow w;
        RECT outer{};
        GetWindowRect(w.frame, &outer);
        int y = w.CaptionMiddle();
        // The close button is where the hit test says: the rightmost run of HTCLOSE along the caption's middle.
        int right = -1, left = -1;
        // Walks leftward from the right edge: right is the first HTCLOSE column, and left is the
        // column after the first non-HTCLOSE one past it; WM_NCHITTEST takes screen coordinates.
        for (int x = outer.right - outer.left - 1; x >= 0; --x) {
            bool close = SendMessageW(w.frame, WM_NCHITTEST, 0, MAKELPARAM(outer.left + x, outer.top + y)) == HTCLOSE;
            if (close && right < 0)
                right = x;
            if (!close && right >= 0) {
                left = x + 1;
                break;
            }
        }
        // If no column hits HTCLOSE, both stay at -1 and the test stops here.
        ASSERT_GT(right, left) << "a close button on the caption";
        POINT middle{outer.left + (left + right) / 2, outer.top + y};
        // Presses in the middle of the run.
        SendMessageW(w.frame, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(middle.x, middle.y));
        Pump(30);
        // Sampled two pixels in from the button's left edge, with a loose tolerance of 24.
        EXPECT_TRUE(Near(w.PixelOf(w.frame, left + 2, y), FillAt(bar.closePressed.fill, 0.5), 24)) << "pressed";
        // The off-button release point is 100 right and 200 down from the frame's corner, inside
        // the client area.
        POINT release = releaseInside ? middle : POINT{outer.left + 100, outer.top + 200};
        ScreenToClient(w.frame, &release);
        // WM_LBUTTONUP takes client coordinates, hence the conversion.
        SendMessageW(w.frame, WM_LBUTTONUP, 0, MAKELPARAM(release.x, release.y));
        Pump(30);
        // IsWindow returning false means the frame was destroyed.
        EXPECT_EQ(IsWindow(w.frame) == FALSE, releaseInside) << (releaseInside ? "released on it" : "released off it");
    }
}

// What the timer below read from the message box while it was up.
struct BoxSeen {
    bool found = false;
    COLORREF frame = 0;
    COLORREF body = 0;
    // The fraction of the body gradient at the sampled row: row 4's centre over the client height.
    double bodyPosition = 0;
};
// Global because the timer callback has no other way to hand its results back.
BoxSeen boxSeen;

void CALLBACK ReadMessageBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    // The timer runs inside MessageBoxW's modal loop; it finds the box by the standard dialog
    // class and its title, and if the box is not up yet it waits for the next tick.
    HWND box = FindWindowW(L"#32770", L"Skin box");
    if (box == nullptr)
        return;
    // Stopped once the box is found, so the box is read only once.
    KillTimer(nullptr, timer);
    RECT outer{}, client{};
    GetWindowRect(box, &outer);
    GetClientRect(box, &client);
    POINT at{4, 4};
    ClientToScreen(box, &at);
    HDC dc = GetWindowDC(box);
    // The frame pixel is at x 0, half way down; the body pixel is client (4, 4) turned into window
    // coordinates.
    boxSeen = {true, GetPixel(dc, 0, (outer.bottom - outer.top) / 2), GetPixel(dc, at.x - outer.left, at.y - outer.top),
               4.5 / client.bottom};
    ReleaseDC(box, dc);
    // Sends OK by message so MessageBoxW returns.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(SkinEngineWin32, MessageBoxesShowTheMessageBoxLook)
{
    std::vector<uint8_t> bytes = CompiledSkin(43);
    ASSERT_EQ(Attach(bytes), 0);
    skin::Skin s = Parsed(bytes);
    // Cleared so a result from an earlier run cannot pass this one.
    boxSeen = {};
    // A thread timer with no window, which fires every 300 ms until the callback kills it.
    SetTimer(nullptr, 0, 300, ReadMessageBox);
    MessageBoxW(nullptr, L"A message", L"Skin box", MB_OK);
    ASSERT_TRUE(boxSeen.found);
    EXPECT_TRUE(Near(boxSeen.frame, s.dialog.body.border)) << "frame";
    EXPECT_TRUE(Near(boxSeen.body, FillAt(s.dialog.body.fill, boxSeen.bodyPosition))) << "body";
}

TEST_F(SkinEngineWin32, WindowsOfOtherComponentsKeepTheirOwnLook)
{
    std::vector<uint8_t> bytes = CompiledSkin(43);
    ASSERT_EQ(Attach(bytes), 0);
    // A window of a class the program did not register, as the web control's and tooltips are.
    HWND other = CreateWindowExW(0, L"STATIC", L"Other", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 600, 40, 200,
                                 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    Pump();
    HDC dc = GetWindowDC(other);
    // The left edge, 60 pixels down the 120-pixel-high window.
    COLORREF frame = GetPixel(dc, 0, 60);
    ReleaseDC(other, dc);
    DestroyWindow(other);
    // A frame of the unregistered class must not take the skin's border colour.
    EXPECT_FALSE(Near(frame, Parsed(bytes).window.body.border));
}

TEST_F(SkinEngineWin32, TheEngineStaysLoadedWhileItDrawsWindows)
{
    std::vector<uint8_t> bytes = CompiledSkin(43);
    ASSERT_EQ(Attach(bytes), 0);
    TestWindow w;
    // Drops the test's own reference from LoadLibraryW.
    FreeLibrary(LoadedEngine().module);
    // The DLL must still be mapped, so something other than the test's reference keeps it loaded.
    EXPECT_NE(GetModuleHandleW(L"SkinH_EL.dll"), nullptr);
    w.Repaint();
    // A window created after the release must still get the skin's frame.
    TestWindow later(100);
    EXPECT_TRUE(
        Near(later.PixelOf(later.frame, 0, later.SizeOf(later.frame).cy / 2), Parsed(bytes).window.body.border));
}

}  // namespace
