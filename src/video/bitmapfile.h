#pragma once
// Windows bitmap files: the header of the 16-bit 5-6-5 pictures the player builds itself,
// and loading a bitmap file into an RGB32 picture.

#include <QImage>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace recplay {

inline constexpr int kBitmapHeaderSize = 66;

// Bytes per row of a 16-bit bitmap, padded to 4 bytes.
constexpr int64_t RowBytes16(int64_t width) { return ((width * 16 + 31) / 32) * 4; }

// The RGB32 value the bitmap loader gives a 5-6-5 pixel: Qt scales each channel by
// 256 / (its maximum + 1), 5 bits × 8 and 6 bits × 4.
constexpr uint32_t Rgb32From565(uint32_t c) {
    return 0xFF000000u | ((c & 0xF800u) << 8) | ((c & 0x07E0u) << 5) | ((c & 0x001Fu) << 3);
}

// Writes a bitmap file's 14-byte file header and 40-byte info header at out: rows
// bottom-up for a positive height, compression 0 (plain) or 3 (bit fields).
void WriteBitmapHeaders(uint8_t* out, int32_t width, int32_t height, int bitsPerPixel, int32_t compression,
                        int32_t pixelOffset, int64_t imageBytes);

// The file header, info header and colour masks of a bottom-up 16-bit 5-6-5 bitmap file.
std::array<uint8_t, kBitmapHeaderSize> MakeBitmapHeader(int32_t width, int32_t height);

// Loads a bitmap file into an RGB32 picture; nothing when it is not a readable bitmap.
// The common layouts (16-bit 5-6-5 bit fields, 24-bit) are converted directly; everything
// else goes through Qt's reader, whose result the direct paths match pixel for pixel. A
// file of these layouts whose pixel rows are cut short is refused.
std::optional<QImage> LoadBmp(std::span<const uint8_t> file);

// Qt's reader alone (the reference the direct paths are tested against).
std::optional<QImage> LoadBmpWithQt(std::span<const uint8_t> file);

}  // namespace recplay
