#include "bitmapfile.h"

#include <cstring>

#include "platform/stream.h"

namespace recplay {

void WriteBitmapHeaders(uint8_t* out, int32_t width, int32_t height, int bitsPerPixel, int32_t compression,
                        int32_t pixelOffset, int64_t imageBytes) {
    out[0] = 'B';
    out[1] = 'M';
    StoreInt32(&out[2], static_cast<int32_t>(imageBytes + pixelOffset));
    StoreInt32(&out[6], 0);
    StoreInt32(&out[10], pixelOffset);
    StoreInt32(&out[14], 40);
    StoreInt32(&out[18], width);
    StoreInt32(&out[22], height);
    StoreInt16(&out[26], 1);
    StoreInt16(&out[28], static_cast<int16_t>(bitsPerPixel));
    StoreInt32(&out[30], compression);
    std::memset(&out[34], 0, 20);  // image size 0, resolutions and colour counts 0
}

std::array<uint8_t, kBitmapHeaderSize> MakeBitmapHeader(int32_t width, int32_t height) {
    std::array<uint8_t, kBitmapHeaderSize> h{};
    WriteBitmapHeaders(h.data(), width, height, 16, 3, kBitmapHeaderSize, RowBytes16(width) * height);
    StoreInt32(&h[54], 0xF800);
    StoreInt32(&h[58], 0x07E0);
    StoreInt32(&h[62], 0x001F);
    return h;
}

std::optional<QImage> LoadBmpWithQt(std::span<const uint8_t> file) {
    QImage image;
    if (file.size() > static_cast<size_t>(INT32_MAX) ||
        !image.loadFromData(file.data(), static_cast<int>(file.size()), "BMP") || image.isNull())
        return std::nullopt;
    if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

namespace {

struct BmpLayout {
    int32_t width = 0;
    int32_t height = 0;  // rows as stored
    bool bottomUp = true;
    int bitsPerPixel = 0;
    int64_t pixelOffset = 0;
    int64_t rowBytes = 0;
    bool complete = false;  // all pixel rows are in the file
};

// Recognises the layouts that the direct paths convert; everything else returns nothing.
std::optional<BmpLayout> DirectLayout(std::span<const uint8_t> f) {
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return std::nullopt;
    const int32_t infoSize = LoadInt32(&f[14]);
    const int32_t width = LoadInt32(&f[18]);
    const int32_t height = LoadInt32(&f[22]);
    const int planes = LoadInt16(&f[26]);
    const int bpp = LoadInt16(&f[28]);
    const int32_t compression = LoadInt32(&f[30]);
    if (infoSize != 40 || planes != 1 || width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    if (width > 32767 || height > 32767 || height < -32767) return std::nullopt;
    BmpLayout l;
    l.width = width;
    l.height = height < 0 ? -height : height;
    l.bottomUp = height > 0;
    l.bitsPerPixel = bpp;
    l.pixelOffset = static_cast<uint32_t>(LoadInt32(&f[10]));
    if (bpp == 16 && compression == 3) {
        if (f.size() < 66 || LoadInt32(&f[54]) != 0xF800 || LoadInt32(&f[58]) != 0x07E0 || LoadInt32(&f[62]) != 0x001F)
            return std::nullopt;
        if (l.pixelOffset < 66) return std::nullopt;
    } else if (bpp == 24 && compression == 0) {
        if (l.pixelOffset < 54) return std::nullopt;
    } else {
        return std::nullopt;
    }
    l.rowBytes = ((int64_t{width} * bpp + 31) / 32) * 4;
    l.complete = l.pixelOffset + l.rowBytes * l.height <= static_cast<int64_t>(f.size());
    return l;
}

}  // namespace

std::optional<QImage> LoadBmp(std::span<const uint8_t> file) {
    const auto layout = DirectLayout(file);
    if (!layout) return LoadBmpWithQt(file);
    const BmpLayout& l = *layout;
    // Qt would give a cut file's missing rows uninitialised; such a picture is refused.
    if (!l.complete) return std::nullopt;
    QImage image(l.width, l.height, QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    for (int32_t row = 0; row < l.height; ++row) {
        const uint8_t* src = file.data() + l.pixelOffset + l.rowBytes * row;
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(l.bottomUp ? l.height - 1 - row : row));
        if (l.bitsPerPixel == 16) {
            for (int32_t x = 0; x < l.width; ++x) dst[x] = Rgb32From565(src[2 * x] | (src[2 * x + 1] << 8));
        } else {
            for (int32_t x = 0; x < l.width; ++x) {
                const uint8_t* p = src + 3 * x;
                dst[x] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            }
        }
    }
    return image;
}

}  // namespace recplay
