/*
 * Writes and reads the BMP files that hold frame pictures. WriteBitmapHeaders and MakeBitmapHeader
 * build the 54-byte headers, the latter for 16-bit 5-6-5 bit fields. InspectBmp checks a file's
 * headers against its length, the frame size limits and, where given, an expected rectangle; for
 * run-length data it also walks every row. Decode converts the two layouts IsDirectLayout picks
 * (16-bit 5-6-5 bit fields and plain 24-bit, each with a 40-byte header) straight into RGB32 and
 * leaves the rest to Qt's BMP reader, then checks the size. LoadBmpInto keeps the target's buffer
 * when its size and format already fit.
 */
#include "bitmapfile.h"

#include <cstring>
#include <string>

#include "container/formatconstants.h"
#include "platform/stream.h"

namespace recplay {

// Writes a 14-byte file header and a 40-byte info header, so out needs room for 54 bytes. The file
// size at offset 2 is the image bytes plus pixelOffset, cut to 32 bits. A positive height means
// rows stored bottom to top.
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
    // Compression 3 means bit fields. The three masks written at 54, 58 and 62 need
    // kBitmapHeaderSize of at least 66, and that size is the pixel offset, so the pixels begin
    // right after the masks.
    WriteBitmapHeaders(h.data(), width, height, 16, 3, kBitmapHeaderSize, RowBytes16(width) * height);
    StoreInt32(&h[54], 0xF800);
    StoreInt32(&h[58], 0x07E0);
    StoreInt32(&h[62], 0x001F);
    return h;
}

std::optional<QImage> LoadBmpWithQt(std::span<const uint8_t> file) {
    QImage image;
    // loadFromData takes an int length, so larger files are refused. Every result is converted to
    // RGB32, so callers get one format.
    if (file.size() > static_cast<size_t>(INT32_MAX) ||
        !image.loadFromData(file.data(), static_cast<int>(file.size()), "BMP") || image.isNull())
        return std::nullopt;
    if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kCoreHeaderSize = 12;  // the oldest info header: 16-bit sizes, 3-byte colours
constexpr int32_t kPlain = 0;
constexpr int32_t kRunLength8 = 1;
constexpr int32_t kRunLength4 = 2;
constexpr int32_t kBitFields = 3;

Error Unreadable(std::string detail) { return Damaged(Structure::PictureImage, "bitmap file: " + std::move(detail)); }

// Walks a run-length coded picture (8 or 4 bits per pixel) and checks that it sets every
// pixel of every row exactly once in order: runs and literal groups fill the row, an end
// of line comes only at the row's end, the end of the picture only after the last row.
// Jumps (delta) and short rows leave pixels undefined and are refused, as is a run past
// the row's end.
Status CheckRunLengthCoversAll(std::span<const uint8_t> data, int32_t width, int32_t height, bool fourBits) {
    size_t i = 0;
    int64_t x = 0;
    int64_t y = 0;
    while (y < height) {
        // Data that ends right after the last pixel of the last row needs no end marker.
        if (i + 2 > data.size() && y == height - 1 && x == width) break;
        if (i + 2 > data.size()) return Unreadable("the run-length data ends before the last row");
        const uint8_t count = data[i];
        const uint8_t value = data[i + 1];
        i += 2;
        // An encoded run: count pixels of one value, which must stay inside the row.
        if (count > 0) {
            x += count;
            if (x > width) return Unreadable("a run goes past the end of its row");
            continue;
        }
        if (value == 0 || value == 1) {  // end of line, end of picture
            if (x != width) return Unreadable("a row ends before its last pixel");
            x = 0;
            ++y;
            if (value == 1 && y < height) return Unreadable("the picture ends before its last row");
            continue;
        }
        if (value == 2) return Unreadable("a jump leaves pixels undefined");
        // A literal group of value pixels, padded to a whole 16-bit word.
        const size_t bytes = fourBits ? (size_t{value} + 1) / 2 : value;
        const size_t padded = (bytes + 1) & ~size_t{1};
        if (i + padded > data.size()) return Unreadable("a literal group runs past the data");
        i += padded;
        x += value;
        if (x > width) return Unreadable("a literal group goes past the end of its row");
    }
    return {};
}

}  // namespace

// Only when both expected sizes are positive is the picture held to them.
Result<BmpInfo> InspectBmp(std::span<const uint8_t> f, int32_t expectedWidth, int32_t expectedHeight) {
    if (f.size() < kFileHeaderSize + 4 || f[0] != 'B' || f[1] != 'M') return Unreadable("no bitmap file header");
    // Read as unsigned, so a huge value cannot turn negative and pass the checks below.
    const int64_t infoSize = static_cast<uint32_t>(LoadInt32(&f[14]));
    // The oldest header, the common one, and the later ones that extend it with masks.
    if (infoSize != kCoreHeaderSize && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 &&
        infoSize != 124)
        return Unsupported(Structure::PictureImage, "bitmap file: an info header of " + std::to_string(infoSize) +
                                                        " bytes is not read");
    const int64_t headersEnd = kFileHeaderSize + infoSize;
    if (static_cast<int64_t>(f.size()) < headersEnd) return Unreadable("the info header is cut");
    BmpInfo b;
    int64_t width = 0;
    int64_t height = 0;
    int planes = 0;
    int64_t colorsUsed = 0;
    int colorBytes = 4;
    // The oldest header has 16-bit unsigned sizes, no compression or colour count fields, and
    // colour entries of 3 bytes instead of 4.
    if (infoSize == kCoreHeaderSize) {
        width = static_cast<uint16_t>(LoadInt16(&f[18]));
        height = static_cast<uint16_t>(LoadInt16(&f[20]));
        planes = LoadInt16(&f[22]);
        b.bitsPerPixel = LoadInt16(&f[24]);
        colorBytes = 3;
    } else {
        width = LoadInt32(&f[18]);
        height = LoadInt32(&f[22]);
        planes = LoadInt16(&f[26]);
        b.bitsPerPixel = LoadInt16(&f[28]);
        b.compression = LoadInt32(&f[30]);
        colorsUsed = static_cast<uint32_t>(LoadInt32(&f[46]));
    }
    if (planes != 1 || width <= 0 || height == 0) return Unreadable("no picture size");
    // A negative height means rows stored top to bottom. Run-length data is accepted only
    // bottom-up.
    b.bottomUp = height > 0;
    if (height < 0) height = -height;
    if (expectedWidth > 0 && expectedHeight > 0 && (width != expectedWidth || height != expectedHeight))
        return Damaged(Structure::PictureSize, "a " + std::to_string(width) + " x " + std::to_string(height) +
                                                   " bitmap in a " + std::to_string(expectedWidth) + " x " +
                                                   std::to_string(expectedHeight) + " rectangle");
    if (width > format::kMaxFrameDimension || height > format::kMaxFrameDimension ||
        width * height > format::kMaxFramePixels)
        return Unsupported(Structure::PictureImage, "bitmap file: " + std::to_string(width) + " x " +
                                                        std::to_string(height) + " is larger than any frame");
    b.width = static_cast<int32_t>(width);
    b.height = static_cast<int32_t>(height);

    const int bpp = b.bitsPerPixel;
    const bool paletted = bpp == 1 || bpp == 4 || bpp == 8;
    bool layoutRead = false;
    switch (b.compression) {
        case kPlain: layoutRead = paletted || bpp == 16 || bpp == 24 || bpp == 32; break;
        case kRunLength8: layoutRead = bpp == 8 && b.bottomUp; break;
        case kRunLength4: layoutRead = bpp == 4 && b.bottomUp; break;
        case kBitFields: layoutRead = bpp == 16 || bpp == 32; break;
        default: break;
    }
    if (!layoutRead)
        return Unsupported(Structure::PictureImage, "bitmap file: " + std::to_string(bpp) + " bits per pixel with compression " +
                                                        std::to_string(b.compression) + " is not read");
    // The colour table (of the paletted depths; an optional one of the others), and the
    // masks after a 40-byte header.
    int64_t tableBytes = 0;
    if (paletted) {
        // A colour count of 0 means the full table: at 8 bits, 256 colours of 4 bytes, which is
        // 1024 bytes.
        const int64_t colors = colorsUsed != 0 ? colorsUsed : (int64_t{1} << bpp);
        if (colors > 256) return Unreadable("more than 256 colours");
        tableBytes = colors * colorBytes;
    } else {
        tableBytes = colorsUsed * colorBytes;
    }
    // A bit-field picture with a 40-byte header has its three 4-byte masks after that header. The
    // larger headers hold the masks inside them.
    if (b.compression == kBitFields && infoSize == 40) tableBytes += 12;
    b.pixelOffset = static_cast<uint32_t>(LoadInt32(&f[10]));
    // The pixels must not begin inside the headers: every reader then starts at the same byte.
    if (b.pixelOffset < headersEnd + tableBytes || b.pixelOffset > static_cast<int64_t>(f.size()))
        return Unreadable("the pixel data does not begin after the headers");
    // Rows are padded to whole 4-byte words: 3 pixels at 24 bits is 72 bits, which becomes 3
    // words, or 12 bytes.
    b.rowBytes = ((width * bpp + 31) / 32) * 4;

    // Run-length data has no fixed length, so it is walked instead of measured. Every other layout
    // needs all its rows inside the file.
    if (b.compression == kRunLength8 || b.compression == kRunLength4) {
        const Status covered = CheckRunLengthCoversAll(f.subspan(static_cast<size_t>(b.pixelOffset)), b.width,
                                                       b.height, b.compression == kRunLength4);
        if (!covered) return covered.error();
    } else if (b.pixelOffset + b.rowBytes * height > static_cast<int64_t>(f.size())) {
        return Unreadable("the pixel rows are cut short");
    }
    return b;
}

namespace {

// The layouts converted here without Qt: 16-bit 5-6-5 bit fields and plain 24-bit.
bool IsDirectLayout(const BmpInfo& b, std::span<const uint8_t> f) {
    // Reading the masks at 54 to 65 stays inside the file: for bit fields with a 40-byte header,
    // InspectBmp required the pixels to begin at or after byte 66 and no later than the file's
    // end.
    if (b.bitsPerPixel == 24 && b.compression == kPlain) return LoadInt32(&f[14]) == 40;
    if (b.bitsPerPixel != 16 || b.compression != kBitFields || LoadInt32(&f[14]) != 40) return false;
    return LoadInt32(&f[54]) == 0xF800 && LoadInt32(&f[58]) == 0x07E0 && LoadInt32(&f[62]) == 0x001F;
}

void ConvertDirect(const BmpInfo& b, std::span<const uint8_t> file, QImage& image) {
    // Locals, so that the compiler knows the pixel writes cannot change them and vectorises
    // the loops.
    const int32_t width = b.width;
    const int32_t height = b.height;
    const int64_t rowBytes = b.rowBytes;
    const bool bottomUp = b.bottomUp;
    const uint8_t* pixels = file.data() + b.pixelOffset;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* src = pixels + rowBytes * row;
        // In a bottom-up file, the first stored row goes to the image's last scan line.
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(bottomUp ? height - 1 - row : row));
        if (b.bitsPerPixel == 16) {
            // Each pixel is two bytes, low byte first.
            for (int32_t x = 0; x < width; ++x) dst[x] = Rgb32From565(src[2 * x] | (src[2 * x + 1] << 8));
        } else {
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = src + 3 * x;
                // Stored blue, green, red; alpha is set opaque.
                dst[x] = 0xFF000000u | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
            }
        }
    }
}

// The direct path writes into target's buffer. Qt's path replaces target with the loaded image,
// but only after checking its size against the header.
Status Decode(std::span<const uint8_t> file, const BmpInfo& b, QImage& target) {
    if (IsDirectLayout(b, file)) {
        if (!PrepareRgb32(target, b.width, b.height)) return Unreadable("no memory for the picture");
        ConvertDirect(b, file, target);
        return {};
    }
    std::optional<QImage> image = LoadBmpWithQt(file);
    if (!image || image->isNull()) return Unreadable("the picture does not load");
    if (image->width() != b.width || image->height() != b.height)
        return Unreadable("the loaded picture is not the size its header gives");
    target = std::move(*image);
    return {};
}

}  // namespace

// A new image is made only when the size or format differs. A null image, as left by a failed
// allocation, gives false.
bool PrepareRgb32(QImage& target, int32_t width, int32_t height) {
    if (target.width() != width || target.height() != height || target.format() != QImage::Format_RGB32)
        target = QImage(width, height, QImage::Format_RGB32);
    return !target.isNull();
}

Status LoadBmpInto(std::span<const uint8_t> file, QImage& target) {
    // target's size is the expected rectangle, so it must not be empty.
    if (target.width() <= 0 || target.height() <= 0) return Damaged(Structure::PictureSize, "an empty rectangle");
    auto info = InspectBmp(file, target.width(), target.height());
    if (!info) return info.error();
    return Decode(file, *info, target);
}

Result<QImage> LoadBmp(std::span<const uint8_t> file, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return Damaged(Structure::PictureSize, "an empty rectangle");
    QImage image;
    if (!PrepareRgb32(image, width, height)) return Unreadable("no memory for the picture");
    if (Status loaded = LoadBmpInto(file, image); !loaded) return loaded.error();
    return image;
}

// No rectangle is given here: the image takes the size InspectBmp reads from the header.
Result<QImage> LoadBmp(std::span<const uint8_t> file) {
    auto info = InspectBmp(file);
    if (!info) return info.error();
    QImage image;
    if (Status loaded = Decode(file, *info, image); !loaded) return loaded.error();
    return image;
}

}  // namespace recplay
