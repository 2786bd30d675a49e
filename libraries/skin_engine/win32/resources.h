// What the engine draws with, and what it keeps for each window it draws.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <type_traits>

#include "libraries/skin_engine/format/skin_format.h"
#include "libraries/skin_engine/win32/paint.h"

namespace skin::win32 {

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

std::shared_ptr<const Resources> MakeResources(const Skin& skin);

}  // namespace skin::win32
