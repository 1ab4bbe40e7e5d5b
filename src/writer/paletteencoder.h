#pragma once
// Palette pictures: each pixel mapped to the nearest entry of one of the two fixed palettes.

#include <QImage>
#include <cstdint>
#include <vector>

namespace recplay {

// The palette picture of a picture: int16 width, height, 0 and the palette selector (64 for
// the alternate palette), then one index byte per pixel, rows unpadded, bottom row first.
// Throws std::invalid_argument for an empty picture or one wider or taller than 32767.
std::vector<uint8_t> EncodePalettePicture(const QImage& picture, bool alternate);

// What the palette picture of a picture decodes to in the player (an RGB32 picture).
QImage QuantizeToPalette(const QImage& picture, bool alternate);

}  // namespace recplay
