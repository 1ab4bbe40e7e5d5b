#pragma once
// Windows bitmap files written from pictures: bottom-up 16-bit 5-6-5 bit-field files (the
// layout the player builds itself) and plain 24-bit files.

#include <QImage>
#include <cstdint>
#include <vector>

#include "container/formatconstants.h"

namespace recplay {

// A picture's pixel as a 5-6-5 word.
constexpr uint16_t Pixel565(QRgb c) { return format::To565(qRed(c), qGreen(c), qBlue(c)); }

// A complete bitmap file of the picture: depth 16 (5-6-5 bit fields, header from
// MakeBitmapHeader) or 24. Throws std::invalid_argument for another depth or an empty picture.
std::vector<uint8_t> EncodeBmp(const QImage& picture, int depth);

// What a 16-bit bitmap of the picture decodes to in the player (an RGB32 picture).
QImage QuantizeTo565(const QImage& picture);

}  // namespace recplay
