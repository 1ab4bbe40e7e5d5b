/*
 * Writes bitmap files bottom-up from an RGB32 copy of the picture: 16-bit files take their header
 * from MakeBitmapHeader and rows of RowBytes16 bytes; 24-bit files get a 54-byte header and rows
 * padded to whole four-byte words. QuantizeTo565 passes each pixel through the same 5-6-5 word and
 * back, so the result shows the colours a 16-bit file keeps.
 */
#include "writer/bitmapencoder.h"

#include <algorithm>
#include <stdexcept>

#include "platform/stream.h"
#include "video/bitmapfile.h"

namespace recplay {

namespace {

constexpr int kPlainHeaderSize = 54;  // file header and info header of a 24-bit file

std::vector<uint8_t> Encode16(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    const int64_t rowBytes = RowBytes16(w);
    const auto header = MakeBitmapHeader(w, h);
    // Zero-filled so the padding at the end of each row stays zero.
    std::vector<uint8_t> file(header.size() + rowBytes * h, 0);
    std::copy(header.begin(), header.end(), file.begin());
    for (int row = 0; row < h; ++row) {
        // The file's first row is the picture's bottom line.
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(h - 1 - row));
        uint8_t* dst = file.data() + header.size() + rowBytes * row;
        for (int x = 0; x < w; ++x) {
            const uint16_t p = Pixel565(src[x]);
            // Each word is stored low byte first.
            dst[2 * x] = static_cast<uint8_t>(p);
            dst[2 * x + 1] = static_cast<uint8_t>(p >> 8);
        }
    }
    return file;
}

std::vector<uint8_t> Encode24(const QImage& image) {
    const int w = image.width();
    const int h = image.height();
    // For example, width 3 is 72 bits, rounded up to three 32-bit words, which gives 12 bytes: 9
    // of pixels and 3 of padding.
    const int64_t rowBytes = ((int64_t{w} * 24 + 31) / 32) * 4;
    const int64_t imageBytes = rowBytes * h;
    std::vector<uint8_t> file(kPlainHeaderSize + imageBytes, 0);
    WriteBitmapHeaders(file.data(), w, h, 24, 0, kPlainHeaderSize, imageBytes);
    for (int row = 0; row < h; ++row) {
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(h - 1 - row));
        uint8_t* dst = file.data() + kPlainHeaderSize + rowBytes * row;
        for (int x = 0; x < w; ++x) {
            // Bitmap pixels are stored blue, green, red.
            dst[3 * x] = static_cast<uint8_t>(qBlue(src[x]));
            dst[3 * x + 1] = static_cast<uint8_t>(qGreen(src[x]));
            dst[3 * x + 2] = static_cast<uint8_t>(qRed(src[x]));
        }
    }
    return file;
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const QImage& picture, int depth) {
    if (picture.isNull()) throw std::invalid_argument("EncodeBmp: empty picture");
    // Converting first makes every scan line a run of QRgb words, whatever format the input
    // picture has.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    if (depth == 16) return Encode16(image);
    if (depth == 24) return Encode24(image);
    throw std::invalid_argument("EncodeBmp: depth must be 16 or 24");
}

QImage QuantizeTo565(const QImage& picture) {
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) line[x] = Rgb32From565(Pixel565(line[x]));
    }
    return image;
}

}  // namespace recplay
