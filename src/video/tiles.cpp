/*
 * Checks tile rectangles against the frame size and copies decoded RGB32 tiles into the frame
 * picture row by row, clipped to its bounds.
 */
#include "tiles.h"

#include <algorithm>
#include <cstring>

namespace recplay {

std::optional<QRect> ValidTileRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                                   int32_t height) {
    // Right and bottom are exclusive, so (0, 0, 640, 480) passes for a 640 × 480 picture; an empty
    // or inverted tile is rejected.
    if (left < 0 || top < 0 || left >= right || top >= bottom || right > width || bottom > height)
        return std::nullopt;
    return QRect(left, top, right - left, bottom - top);
}

void DrawTile(QImage& frame, const QImage& tile, int left, int top) {
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    // When left is negative, x0 is 0 and the source offset x0 − left skips the tile's hidden
    // columns.
    const int x1 = std::min(left + tile.width(), frame.width());
    const int y1 = std::min(top + tile.height(), frame.height());
    if (x0 >= x1 || y0 >= y1) return;
    // Four bytes per RGB32 pixel.
    const size_t bytes = static_cast<size_t>(x1 - x0) * 4;
    for (int y = y0; y < y1; ++y) {
        const uchar* src = tile.constScanLine(y - top) + static_cast<size_t>(x0 - left) * 4;
        std::memcpy(frame.scanLine(y) + static_cast<size_t>(x0) * 4, src, bytes);
    }
}

}  // namespace recplay
