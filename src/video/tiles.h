#pragma once
// Tiles on the frame picture: the rectangle a tile's four fields give, and drawing a
// decoded tile into the picture.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <optional>

namespace recplay {

// Copies an RGB32 tile into an RGB32 picture with its top-left corner at (left, top),
// clipped to the picture.
void DrawTile(QImage& frame, const QImage& tile, int left, int top);

// The rectangle of a tile from its four fields (left, top, right, bottom; right and bottom
// exclusive), when it is not empty and lies inside a width × height picture.
std::optional<QRect> ValidTileRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                                   int32_t height);

}  // namespace recplay
