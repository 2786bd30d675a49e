#include "libraries/skin_engine/win32/resources.h"

#include <string>

namespace skin::win32 {
namespace {

FontPtr MakeFont(const Font& font)
{
    HDC screen = GetDC(nullptr);
    // Points are scaled by the screen's vertical DPI, or 96 if no screen DC is available. Example:
    // a 9-point font at 96 DPI gets height -12, the minus asking for character height.
    int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    std::wstring family(font.family.begin(), font.family.end());  // ASCII only, as the reader made sure
    return FontPtr(CreateFontW(-MulDiv(font.sizePoints, dpi, 72), 0, 0, 0, font.weight, FALSE, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, family.c_str()));
}

}  // namespace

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

}  // namespace skin::win32
