#pragma once
// Windows bitmap files written from pictures: bottom-up 16-bit 5-6-5 bit-field files (the
// layout the player builds itself) and plain 24-bit files.

#include <QImage>
#include <cstdint>
#include <vector>

namespace recplay {

// A picture's pixel as a 5-6-5 word.
constexpr uint16_t Pixel565(QRgb c) {
    return static_cast<uint16_t>(((qRed(c) >> 3) << 11) | ((qGreen(c) >> 2) << 5) |
                                 (qBlue(c) >> 3));
}

// The RGB32 colour the player's bitmap loader makes of a 5-6-5 word: each channel is
// shifted up (red × 8, green × 4, blue × 8), not bit-replicated.
constexpr QRgb Rgb565ToRgb32(uint16_t c) {
    return 0xFF000000u | ((c & 0xF800u) << 8) | ((c & 0x07E0u) << 5) | ((c & 0x001Fu) << 3);
}

// A complete bitmap file of the picture: depth 16 (5-6-5 bit fields, header from
// MakeBitmapHeader) or 24. Throws std::invalid_argument for another depth or an empty picture.
std::vector<uint8_t> EncodeBmp(const QImage& picture, int depth);

// What a 16-bit bitmap of the picture decodes to in the player (an RGB32 picture).
QImage QuantizeTo565(const QImage& picture);

}  // namespace recplay
