/*
 * Draws skin looks into a 32-bit top-down DIB section held by Canvas, blending each pixel in
 * memory. CopyTo or CopyAround then blit the finished picture onto a window's DC in one step.
 * FillShape, PaintLook and FillSolid all go through Compose. Compose samples FillColourAt at each
 * pixel and weights it by Coverage, the anti-aliased share of that pixel inside a rounded
 * rectangle. Text is drawn through GDI on the canvas DC instead, which is why Compose flushes GDI
 * before reading the bits.
 */
#include "libraries/skin_engine/win32/paint.h"

#include <algorithm>
#include <cmath>

namespace skin::win32 {
namespace {

uint8_t Mix(uint8_t from, uint8_t to, double weight)
{
    return static_cast<uint8_t>(std::lround(from + (to - from) * weight));
}

Rgba MixColour(Rgba from, Rgba to, double weight)
{
    return {Mix(from.r, to.r, weight), Mix(from.g, to.g, weight), Mix(from.b, to.b, weight), Mix(from.a, to.a, weight)};
}

// `colour` laid over the pixel with its alpha times `coverage`; the canvas pixels are 0x00RRGGBB.
uint32_t Over(uint32_t pixel, Rgba colour, double coverage)
{
    // The colour's own alpha scales the coverage: half coverage of a colour with alpha 128 gives a
    // weight of about 0.25.
    double weight = coverage * colour.a / 255.0;
    if (weight <= 0)
        return pixel;
    // The canvas keeps no alpha, so the alpha of `under` is left at its default and the mixed
    // alpha is dropped when the pixel is packed again.
    Rgba under{static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8), static_cast<uint8_t>(pixel)};
    Rgba mixed = MixColour(under, colour, std::min(weight, 1.0));
    return (uint32_t{mixed.r} << 16) | (uint32_t{mixed.g} << 8) | mixed.b;
}

// How much of the pixel at (x, y) lies inside the rectangle with rounded corners: 0 to 1.
double Coverage(const RECT& shape, int radius, unsigned corners, int x, int y)
{
    if (x < shape.left || x >= shape.right || y < shape.top || y >= shape.bottom)
        return 0;
    if (radius <= 0)
        return 1;
    double px = x + 0.5, py = y + 0.5;
    bool left = px<shape.left + radius, right = px> shape.right - radius;
    bool top = py<shape.top + radius, bottom = py> shape.bottom - radius;
    // A pixel counts as in a corner only when it lies within `radius` of both a horizontal and a
    // vertical edge. A pixel along an edge falls through to kSquare, and a corner not listed in
    // `corners` counts as fully covered.
    unsigned corner = (top && left) ? kTopLeft
        : (top && right)            ? kTopRight
        : (bottom && right)         ? kBottomRight
        : (bottom && left)          ? kBottomLeft
                                    : kSquare;
    if ((corners & corner) == 0)
        return 1;
    double cx = left ? shape.left + radius : shape.right - radius;
    double cy = top ? shape.top + radius : shape.bottom - radius;
    double distance = std::hypot(px - cx, py - cy);
    // Pixel centres are sampled, which gives a one-pixel edge ramp. Example: radius 4 at the
    // origin puts the corner centre at (4, 4). Pixel (1, 1) is sampled at (1.5, 1.5), 3.54 away,
    // and gets 4 - 3.54 + 0.5 = 0.96. Pixel (0, 0) is 4.95 away and gets 0.
    return std::clamp(radius - distance + 0.5, 0.0, 1.0);
}

RECT Inset(const RECT& rect, int by)
{
    return {rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

}  // namespace

COLORREF ToColorRef(Rgba colour)
{
    return RGB(colour.r, colour.g, colour.b);
}

Rgba FillColourAt(const Fill& fill, double position)
{
    if (fill.stops.empty())
        return {};
    if (fill.kind == FillKind::Solid || fill.stops.size() == 1)
        return fill.stops.front().colour;
    // Stop offsets are percentages. With black at 0 and white at 100, position 0.25 becomes 25 and
    // mixes a quarter of the way to white. Before the first stop and after the last, the end
    // colour holds.
    double percent = std::clamp(position, 0.0, 1.0) * 100.0;
    if (percent <= fill.stops.front().offset)
        return fill.stops.front().colour;
    for (size_t i = 1; i < fill.stops.size(); ++i) {
        const GradientStop& from = fill.stops[i - 1];
        const GradientStop& to = fill.stops[i];
        if (percent <= to.offset) {
            // Two stops at one offset make a hard edge; the later one wins from there on.
            double width = to.offset - from.offset;
            return width <= 0 ? to.colour : MixColour(from.colour, to.colour, (percent - from.offset) / width);
        }
    }
    return fill.stops.back().colour;
}

COLORREF SolidColourOf(const Fill& fill, COLORREF under)
{
    // The middle colour is weighted by its own alpha: alpha 128 lands about halfway from `under`
    // toward it.
    Rgba middle = FillColourAt(fill, 0.5);
    Rgba base{GetRValue(under), GetGValue(under), GetBValue(under)};
    return ToColorRef(MixColour(base, middle, middle.a / 255.0));
}

// Sizes under 1 become 1 so the DIB can be made. If the DC or bitmap cannot be made, bits_ stays
// null, Ready is false, and every drawing call does nothing.
Canvas::Canvas(HDC like, int width, int height) : width_(std::max(width, 1)), height_(std::max(height, 1))
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(like);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(like, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc_ == nullptr || bitmap_ == nullptr)
        return;
    // Selecting the DIB into the memory DC lets GDI text drawn through Dc() and direct writes to
    // bits_ land in the same pixels. The previous bitmap is kept so it can be selected back before
    // deletion.
    oldBitmap_ = SelectObject(dc_, bitmap_);
    bits_ = static_cast<uint32_t*>(bits);
    std::fill_n(bits_, static_cast<size_t>(width_) * height_, 0xffffffu);
}

Canvas::~Canvas()
{
    if (oldBitmap_ != nullptr)
        SelectObject(dc_, oldBitmap_);
    if (bitmap_ != nullptr)
        DeleteObject(bitmap_);
    if (dc_ != nullptr)
        DeleteDC(dc_);
}

void Canvas::Compose(const Fill& fill, const Rgba* border, const RECT& shape, const RECT& span, int borderWidth,
                     int radius, unsigned corners)
{
    if (!Ready())
        return;
    GdiFlush();  // text drawn through the DC must be in the bits before they are read
    // The inner radius shrinks by the border width: a 1-pixel border on radius 4 leaves an inner
    // radius of 3, so the ring stays even round the curve.
    RECT inner = Inset(shape, borderWidth);
    int innerRadius = std::max(radius - borderWidth, 0);
    int top = std::max<int>(shape.top, 0), bottom = std::min<int>(shape.bottom, height_);
    int left = std::max<int>(shape.left, 0), right = std::min<int>(shape.right, width_);
    double spanWidth = std::max<LONG>(span.right - span.left, 1),
           spanHeight = std::max<LONG>(span.bottom - span.top, 1);
    for (int y = top; y < bottom; ++y) {
        uint32_t* row = bits_ + static_cast<size_t>(y) * width_;
        for (int x = left; x < right; ++x) {
            double outer = Coverage(shape, radius, corners, x, y);
            if (outer <= 0)
                continue;
            // Without a border the fill takes the whole coverage. With one, the fill takes the
            // inner coverage and the border the ring between, `outer - within`.
            double within = border != nullptr ? Coverage(inner, innerRadius, corners, x, y) : outer;
            // Position is measured along `span`, not the shape, so a piece of a larger surface
            // continues that surface's gradient where it sits.
            double position = fill.kind == FillKind::Horizontal ? (x + 0.5 - span.left) / spanWidth
                                                                : (y + 0.5 - span.top) / spanHeight;
            row[x] = Over(row[x], FillColourAt(fill, position), within);
            if (border != nullptr)
                row[x] = Over(row[x], *border, outer - within);
        }
    }
}

void Canvas::FillShape(const Fill& fill, const RECT& shape, const RECT& span, int radius, unsigned corners)
{
    Compose(fill, nullptr, shape, span, 0, radius, corners);
}

void Canvas::PaintLook(const Look& look, const RECT& shape, const RECT& span, int borderWidth, int radius,
                       unsigned corners)
{
    Compose(look.fill, borderWidth > 0 ? &look.border : nullptr, shape, span, borderWidth, radius, corners);
}

void Canvas::FillSolid(Rgba colour, const RECT& shape)
{
    Fill fill;
    // With a single stop, FillColourAt returns this colour at every position.
    fill.stops = {GradientStop{0, colour}};
    Compose(fill, nullptr, shape, shape, 0, 0, kSquare);
}

void Canvas::Text(const wchar_t* text, int length, HFONT font, Rgba colour, RECT box, UINT format)
{
    if (!Ready() || length <= 0)
        return;
    // The font is selected only for this call and the previous one restored. ToColorRef drops
    // alpha, so text is drawn opaque.
    HGDIOBJ oldFont = font != nullptr ? SelectObject(dc_, font) : nullptr;
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, ToColorRef(colour));
    DrawTextW(dc_, text, length, &box, format);
    if (oldFont != nullptr)
        SelectObject(dc_, oldFont);
}

void Canvas::CopyTo(HDC target, int x, int y) const
{
    if (Ready())
        BitBlt(target, x, y, width_, height_, dc_, 0, 0, SRCCOPY);
}

void Canvas::CopyAround(HDC target, const RECT& hole) const
{
    // Saving and restoring the DC keeps the excluded hole from clipping later drawing on the
    // target.
    int saved = SaveDC(target);
    ExcludeClipRect(target, hole.left, hole.top, hole.right, hole.bottom);
    CopyTo(target, 0, 0);
    RestoreDC(target, saved);
}

}  // namespace skin::win32
