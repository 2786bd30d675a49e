// Drawing a skin's looks with GDI: gradients, translucent colours and rounded corners, composed in memory.
#pragma once

#include <windows.h>

#include <cstdint>

#include "libraries/skin_engine/format/skin_format.h"

namespace skin::win32 {

// Which corners of a shape are rounded.
enum Corners : unsigned {
    kSquare = 0,
    kTopLeft = 1,
    kTopRight = 2,
    kBottomRight = 4,
    kBottomLeft = 8,
    kTopCorners = kTopLeft | kTopRight,
    kAllCorners = 15,
};

COLORREF ToColorRef(Rgba colour);
// The fill at `position`, 0 at its start and 1 at its end.
Rgba FillColourAt(const Fill& fill, double position);
// One colour for a fill, for the places a solid brush must stand in for it: its middle laid over `under`.
COLORREF SolidColourOf(const Fill& fill, COLORREF under);

// A picture in memory of a window's part: drawn piece by piece, then copied onto the window in one go.
class Canvas {
public:
    Canvas(HDC like, int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Ready() const { return bits_ != nullptr; }
    HDC Dc() const { return dc_; }

    // Lays `fill` over what is there inside `shape`; the gradient runs across `span`.
    void FillShape(const Fill& fill, const RECT& shape, const RECT& span, int radius, unsigned corners);
    // A look on a surface: its border `borderWidth` wide along the edge of `shape`, its fill inside.
    void PaintLook(const Look& look, const RECT& shape, const RECT& span, int borderWidth, int radius,
                   unsigned corners);
    void FillSolid(Rgba colour, const RECT& shape);
    // Text in `colour` with `font`, clipped to `box`; `format` as DrawTextW takes it.
    void Text(const wchar_t* text, int length, HFONT font, Rgba colour, RECT box, UINT format);
    void CopyTo(HDC target, int x, int y) const;
    // Copies all of it but `hole`, a client area that draws itself.
    void CopyAround(HDC target, const RECT& hole) const;

private:
    void Compose(const Fill& fill, const Rgba* border, const RECT& shape, const RECT& span, int borderWidth, int radius,
                 unsigned corners);

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace skin::win32
