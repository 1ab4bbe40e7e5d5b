/*
 * Maps PipeWire's eight 32-bit RGB video formats to byte positions and converts their rows into
 * Qt's 32-bit pixels, which this code treats as blue, green, red, then alpha in memory.
 * ConvertToRgb32 updates a rectangle of an existing picture in place and makes it opaque;
 * ConvertToArgb32 builds a new image and keeps alpha where the layout has it. Both hand each row
 * to ConvertRow, which copies rows already in that order directly and reorders other layouts byte
 * by byte.
 */
#include "capture/pixelformats.h"

#include <spa/param/video/raw.h>

#include <cstring>

namespace recplay {

// Each entry gives the byte index of red, green, blue and the fourth byte within a pixel; e.g.
// xRGB puts the unused byte first, so red is byte 1 and blue byte 3. Any other format gives
// nothing.
std::optional<PixelLayout> LayoutOfSpaFormat(uint32_t format) {
    //                              R  G  B  A  alpha
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx: return PixelLayout{2, 1, 0, 3, false};
        case SPA_VIDEO_FORMAT_BGRA: return PixelLayout{2, 1, 0, 3, true};
        case SPA_VIDEO_FORMAT_RGBx: return PixelLayout{0, 1, 2, 3, false};
        case SPA_VIDEO_FORMAT_RGBA: return PixelLayout{0, 1, 2, 3, true};
        case SPA_VIDEO_FORMAT_xRGB: return PixelLayout{1, 2, 3, 0, false};
        case SPA_VIDEO_FORMAT_ARGB: return PixelLayout{1, 2, 3, 0, true};
        case SPA_VIDEO_FORMAT_xBGR: return PixelLayout{3, 2, 1, 0, false};
        case SPA_VIDEO_FORMAT_ABGR: return PixelLayout{3, 2, 1, 0, true};
        default: return std::nullopt;
    }
}

namespace {

// True when the layout is the frame picture's own (blue, green, red, then the fourth byte).
bool IsNative(const PixelLayout& l) { return l.blue == 0 && l.green == 1 && l.red == 2; }

// Unless alpha is both kept and present in the layout, each pixel's top byte is forced to 0xff.
// Example: RGBA bytes 10 20 30 40 with alpha kept give 0x280a141e.
void ConvertRow(const uint8_t* s, uint32_t* d, int count, const PixelLayout& l, bool keepAlpha) {
    const bool alpha = keepAlpha && l.hasAlpha;
    if (IsNative(l)) {
        std::memcpy(d, s, static_cast<size_t>(count) * 4);
        if (!alpha) {
            // Native rows are copied whole and then made opaque.
            for (int i = 0; i < count; ++i) d[i] |= 0xff000000u;
        }
        return;
    }
    for (int i = 0; i < count; ++i, s += 4) {
        const uint32_t a = alpha ? s[l.alpha] : 0xffu;
        d[i] = (a << 24) | (uint32_t{s[l.red]} << 16) | (uint32_t{s[l.green]} << 8) | s[l.blue];
    }
}

}  // namespace

void ConvertToRgb32(const uint8_t* source, int stride, const PixelLayout& layout, const QRect& rect,
                    QImage& picture) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // Source and destination share the same x and y, so rect must lie inside both the source
        // buffer and the picture.
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * stride + static_cast<ptrdiff_t>(rect.left()) * 4;
        auto* d = reinterpret_cast<uint32_t*>(picture.scanLine(y)) + rect.left();
        ConvertRow(s, d, rect.width(), layout, false);
    }
}

QImage ConvertToArgb32(const uint8_t* source, int stride, const PixelLayout& layout, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        ConvertRow(source + static_cast<ptrdiff_t>(y) * stride, reinterpret_cast<uint32_t*>(image.scanLine(y)),
                   width, layout, true);
    }
    return image;
}

}  // namespace recplay
