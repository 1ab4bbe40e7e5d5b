/*
 * Packs a cursor picture into a single-image icon file made of a directory, one entry, a 40-byte
 * info header, bottom-up BGRA rows, and a 1-bit mask of fully transparent pixels.
 */
#include "writer/iconencoder.h"

#include <stdexcept>

#include "platform/stream.h"

namespace recplay {

namespace {

constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;

}  // namespace

std::vector<uint8_t> EncodeIco(const QImage& cursor) {
    if (cursor.isNull()) throw std::invalid_argument("EncodeIco: empty picture");
    if (cursor.width() > kMaxIconSide || cursor.height() > kMaxIconSide)
        throw std::invalid_argument("EncodeIco: picture larger than 256 x 256");
    const QImage image = cursor.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    const int colourRowBytes = 4 * w;
    // Mask rows use 1 bit per pixel, padded to 4 bytes: a width of 20 takes 4 bytes and 33 takes
    // 8. For 32 × 32, the image is 40 + (128 + 4) × 32 = 4264 bytes.
    const int maskRowBytes = ((w + 31) / 32) * 4;
    const int imageBytes = kInfoHeaderSize + (colourRowBytes + maskRowBytes) * h;
    const int imageOffset = kDirectorySize + kEntrySize;

    std::vector<uint8_t> ico(imageOffset + imageBytes, 0);
    // Icon directory: reserved 0, type 1 (icon), one image.
    StoreInt16(&ico[2], 1);
    StoreInt16(&ico[4], 1);
    // Directory entry; a side of 256 is stored as 0.
    uint8_t* entry = &ico[kDirectorySize];
    entry[0] = static_cast<uint8_t>(w % kMaxIconSide);
    entry[1] = static_cast<uint8_t>(h % kMaxIconSide);
    StoreInt16(&entry[4], 1);   // planes
    StoreInt16(&entry[6], 32);  // bits per pixel
    StoreInt32(&entry[8], imageBytes);
    StoreInt32(&entry[12], imageOffset);
    // Info header: the height counts the colour rows and the mask rows.
    uint8_t* info = &ico[imageOffset];
    StoreInt32(&info[0], kInfoHeaderSize);
    StoreInt32(&info[4], w);
    StoreInt32(&info[8], 2 * h);
    StoreInt16(&info[12], 1);
    StoreInt16(&info[14], 32);
    // The image-size field counts colour and mask bytes together. The header fields not set here
    // stay zero from the vector's initialisation.
    StoreInt32(&info[20], (colourRowBytes + maskRowBytes) * h);

    uint8_t* colour = info + kInfoHeaderSize;
    uint8_t* mask = colour + colourRowBytes * h;
    for (int row = 0; row < h; ++row) {
        // Row 0 of the file holds the picture's bottom row, because bitmaps are stored bottom-up.
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(h - 1 - row));
        uint8_t* c = colour + colourRowBytes * row;
        uint8_t* m = mask + maskRowBytes * row;
        for (int x = 0; x < w; ++x) {
            c[4 * x] = static_cast<uint8_t>(qBlue(src[x]));
            c[4 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
            c[4 * x + 2] = static_cast<uint8_t>(qRed(src[x]));
            c[4 * x + 3] = static_cast<uint8_t>(qAlpha(src[x]));
            // Mask bits run most significant first, so pixel 10 sets bit 0x20 of byte 1. Bits left
            // at 0 mark pixels that are not fully transparent.
            if (qAlpha(src[x]) == 0) m[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    }
    return ico;
}

}  // namespace recplay
