#pragma once
// The 32-bit pixel layouts screen-cast streams deliver, converted once into the frame
// picture's layout (QImage::Format_RGB32) or, for cursor pictures, into ARGB32.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <optional>

namespace recplay {

// Where red, green, blue and alpha (or the unused byte) lie in one 4-byte pixel, in memory
// order; hasAlpha tells whether the fourth byte is an alpha channel.
struct PixelLayout {
    uint8_t red = 2, green = 1, blue = 0, alpha = 3;
    bool hasAlpha = false;
};

// The layout of a PipeWire (SPA) video format: the eight 32-bit RGB formats; none for others.
std::optional<PixelLayout> LayoutOfSpaFormat(uint32_t spaVideoFormat);

// Copies the rectangle rect of a source picture (rows `stride` bytes apart, pixels in
// `layout`) into the same place of `picture` (Format_RGB32), opaque. The caller has checked
// that rect lies inside both.
void ConvertToRgb32(const uint8_t* source, int stride, const PixelLayout& layout, const QRect& rect,
                    QImage& picture);

// A picture of width × height pixels (rows `stride` bytes apart) as ARGB32, its alpha kept
// (opaque for layouts without one).
QImage ConvertToArgb32(const uint8_t* source, int stride, const PixelLayout& layout, int width, int height);

}  // namespace recplay
