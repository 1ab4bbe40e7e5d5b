#pragma once
// Icon files (.ico) of cursor pictures: the cursor shapes of frame records.

#include <QImage>
#include <cstdint>
#include <vector>

namespace recplay {

// The largest side of a cursor picture an icon file holds.
inline constexpr int kMaxIconSide = 256;

// An icon file holding one 32-bit image with alpha: icon directory of type 1, one entry,
// then the bitmap-in-icon image (info header with doubled height, bottom-up BGRA rows, and
// an AND mask that marks fully transparent pixels). Throws std::invalid_argument for an
// empty picture or one larger than 256 × 256.
std::vector<uint8_t> EncodeIco(const QImage& cursor);

}  // namespace recplay
