// A small valid skin whose colours are all different, for the tests of reading and styling.
#pragma once

#include "libraries/skin_engine/format/skin_format.h"

inline skin::Skin SampleSkin()
{
    using namespace skin;
    // Each call adds 3 to next modulo 256 and returns red next, green 255 minus next, blue next
    // times 7 modulo 256; the first call gives (13, 242, 91). Because 3 and 256 share no factor,
    // the reds differ for fewer than 256 calls, so no two calls return the same colour.
    uint8_t next = 10;
    auto colour = [&next] {
        next = static_cast<uint8_t>(next + 3);
        return Rgba{next, static_cast<uint8_t>(255 - next), static_cast<uint8_t>(next * 7), 255};
    };
    // Braced initialisers run left to right, so the two stops, border and text of each look take
    // successive colours.
    auto look = [&] { return Look{Fill{FillKind::Vertical, {{0, colour()}, {100, colour()}}}, colour(), colour()}; };
    Skin s;
    s.name = "Sample";
    s.window = {look(), 6, Font{"DejaVu Sans", 10, 400}};
    s.titleBar = {look(), look(), Font{"DejaVu Sans", 11, 700}, 4, look(), look(), look()};
    s.button = {1, 3, look(), look(), look(), look(), look()};
    s.entry = {2, 2, look(), look(), look(), colour(), colour(), colour()};
    s.tabs = {look(), look(), 5, look(), look(), look(), colour(), 3};
    s.dialog = {look()};
    // The window body gets a single-stop solid fill, and the active title bar a four-stop
    // horizontal one, so the style text must contain a left-to-right gradient.
    s.window.body.fill = Fill{FillKind::Solid, {{0, Rgba{0x12, 0x34, 0x56, 255}}}};
    s.titleBar.active.fill =
        Fill{FillKind::Horizontal, {{0, colour()}, {40, colour()}, {60, colour()}, {100, colour()}}};
    return s;
}
