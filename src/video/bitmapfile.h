#pragma once
// Windows bitmap files: the header of the 16-bit 5-6-5 pictures the player builds itself,
// the check of a bitmap file's headers and pixel data before anything is decoded, and
// loading a bitmap file into an RGB32 picture.

#include <QImage>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "container/result.h"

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

// What a bitmap file's headers say.
struct BmpInfo {
    int32_t width = 0;
    int32_t height = 0;  // rows, whichever way they are stored
    bool bottomUp = true;
    int bitsPerPixel = 0;
    int32_t compression = 0;  // 0 plain, 1 run-length 8-bit, 2 run-length 4-bit, 3 bit fields
    int64_t pixelOffset = 0;
    int64_t rowBytes = 0;  // of the plain layouts
};

// Reads a bitmap file's headers and checks, without decoding, that it is a layout the
// loader reads and that its data defines every pixel: the rows of a plain layout are all in
// the file; a run-length picture covers every pixel of every row (no jumps, no early end).
// A bitmap whose pixels are not all there is refused: a reader would leave them undefined.
// With an expected size (width and height above 0), a bitmap of another size is refused
// (PictureSize) as soon as its header is read.
Result<BmpInfo> InspectBmp(std::span<const uint8_t> file, int32_t expectedWidth = 0, int32_t expectedHeight = 0);

// Loads a bitmap file of exactly width × height pixels into an RGB32 picture. The headers
// are checked first (InspectBmp), so that a file of another size, or one whose pixels are
// not all there, is refused before anything is decoded. The common layouts (16-bit 5-6-5
// bit fields, 24-bit) are converted directly; everything else goes through Qt's reader,
// whose result the direct paths match pixel for pixel.
Result<QImage> LoadBmp(std::span<const uint8_t> file, int32_t width, int32_t height);

// The same for a bitmap of whatever size it declares, up to the largest frame picture.
Result<QImage> LoadBmp(std::span<const uint8_t> file);

// Loads a bitmap file of exactly target's size into target, reusing its pixel buffer where
// it can (target must be RGB32; its pixels are undefined after a failure).
Status LoadBmpInto(std::span<const uint8_t> file, QImage& target);

// Makes target an RGB32 picture of width × height, keeping its buffer when it already is
// one; false when there is no memory for it.
bool PrepareRgb32(QImage& target, int32_t width, int32_t height);

// Qt's reader alone (the reference the direct paths are tested against).
std::optional<QImage> LoadBmpWithQt(std::span<const uint8_t> file);

}  // namespace recplay
