/*
 * Checks an icon file's directory, its first entry and the headers of the image that entry points
 * to, and only then lets Qt's ICO reader decode the file. CheckImage refuses an image whose size
 * is outside 1 to 1024 or whose palette, colour rows and mask rows would run past the file's end.
 * Each refusal becomes a CursorShape damage error.
 */
#include "cursoricon.h"

#include <cstring>
#include <string>

#include "platform/stream.h"

namespace recplay {

namespace {

constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Error Bad(std::string detail) { return Damaged(Structure::CursorShape, std::move(detail)); }

uint32_t LoadBigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

Status CheckSide(int64_t width, int64_t height) {
    if (width < 1 || height < 1) return Bad("the image has no size");
    if (width > kMaxCursorSide || height > kMaxCursorSide)
        return Bad(std::to_string(width) + " x " + std::to_string(height) + " is larger than a cursor");
    return {};
}

// The image an icon entry points to: a PNG file or a bitmap without file header whose
// height counts the colour rows and the mask rows.
Status CheckImage(std::span<const uint8_t> image, int entryBits) {
    // A PNG's IHDR chunk follows the 8-byte signature, the chunk length and the chunk type, so its
    // big-endian width and height sit at bytes 16 and 20.
    if (image.size() >= 24 && std::memcmp(image.data(), kPngSignature, 8) == 0)
        return CheckSide(LoadBigEndian32(&image[16]), LoadBigEndian32(&image[20]));
    if (image.size() < kInfoHeaderSize || LoadInt32(&image[0]) != kInfoHeaderSize)
        return Bad("the image has no bitmap header");
    const int64_t width = LoadInt32(&image[4]);
    // An icon bitmap's height counts the colour rows plus the mask rows, so the picture's height
    // is half of it.
    const int64_t height = LoadInt32(&image[8]) / 2;
    int bits = LoadInt16(&image[14]);
    // A zero bit count in the header falls back to the directory entry's count.
    if (bits == 0) bits = entryBits;
    const int32_t compression = LoadInt32(&image[16]);
    const int64_t colorsUsed = static_cast<uint32_t>(LoadInt32(&image[32]));
    if (Status side = CheckSide(width, height); !side) return side;
    if (compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return Bad("a " + std::to_string(bits) + "-bit image with compression " + std::to_string(compression) +
                   " is not read");
    int64_t colors = 0;
    if (bits <= 8) {
        // Only layouts of 8 bits or fewer carry a palette: colorsUsed entries, or 2^bits when that
        // is zero.
        colors = colorsUsed != 0 ? colorsUsed : int64_t{1} << bits;
        if (colors > 256) return Bad("more than 256 colours");
    }
    // Rows pad to 4 bytes. A 32 × 32 4-bit image (height field 64) needs 40 + 16 × 4 + 16 × 32 + 4
    // × 32 = 744 bytes.
    const int64_t colourRows = ((width * bits + 31) / 32) * 4 * height;
    const int64_t maskRows = ((width + 31) / 32) * 4 * height;
    if (kInfoHeaderSize + colors * 4 + colourRows + maskRows > static_cast<int64_t>(image.size()))
        return Bad("the image's rows are cut short");
    return {};
}

}  // namespace

Result<QImage> LoadCursorIcon(std::span<const uint8_t> bytes) {
    if (bytes.size() > static_cast<size_t>(kMaxCursorShapeBytes)) return Bad("larger than a cursor shape may be");
    // The directory holds a reserved zero, type 1 or 2, and at least one entry; only the first
    // entry, at byte 6, is read.
    if (bytes.size() < kDirectorySize + kEntrySize || LoadInt16(&bytes[0]) != 0 ||
        (LoadInt16(&bytes[2]) != 1 && LoadInt16(&bytes[2]) != 2) || LoadInt16(&bytes[4]) < 1)
        return Bad("not an icon file");
    const uint8_t* entry = &bytes[kDirectorySize];
    const int64_t offset = static_cast<uint32_t>(LoadInt32(&entry[12]));
    // The offset is read unsigned, so a value with the high bit set is a large offset refused
    // here, not a negative one.
    if (offset < kDirectorySize + kEntrySize || offset >= static_cast<int64_t>(bytes.size()))
        return Bad("the image lies outside the file");
    if (Status image = CheckImage(bytes.subspan(static_cast<size_t>(offset)), LoadInt16(&entry[6])); !image)
        return image.error();
    QImage icon;
    if (!icon.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "ICO") || icon.isNull())
        return Bad("the image does not load");
    // The picture Qt decoded is held to the same side limit.
    if (icon.width() > kMaxCursorSide || icon.height() > kMaxCursorSide) return Bad("larger than a cursor");
    return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace recplay
