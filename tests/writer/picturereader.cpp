/*
 * Rebuilds the picture in one tile's data by peeling off the layers the file applies. It undoes
 * the scrambled region, splits off the extended header if one is present, inflates and run-length
 * decodes into a capacity-limited buffer, and then loads the result as a bitmap or expands a
 * palette picture into one. JPEG data is only unscrambled before it goes to the JPEG decoder. Each
 * failure, from a bad header to an overflowing decode, becomes an empty optional.
 */
#include "picturereader.h"

#include <libdeflate.h>
#include <turbojpeg.h>

#include <vector>

#include "platform/stream.h"
#include "video/bitmapfile.h"
#include "video/palettes.h"
#include "video/wordrle.h"

namespace recplay::test {

namespace {

// Inflate (kinds 2, 3, 20, 30) and run-length decode into at most capacityBytes.
std::optional<std::vector<uint8_t>> Unpack(std::vector<uint8_t> coded, int kind,
                                           int64_t capacityBytes) {
    std::vector<uint8_t> rle;
    // Kinds 1 and 10 hold run-length data directly; every other kind starts with a 4-byte unpacked
    // length followed by a zlib stream.
    if (kind == 1 || kind == 10) {
        rle = std::move(coded);
    } else {
        if (coded.size() < 4) return std::nullopt;
        const int32_t raw = LoadInt32(coded.data());
        if (raw < 0) return std::nullopt;
        // The buffer is one byte beyond the stated length; zlib output longer than that fails for
        // lack of space, and shorter output is kept at its real length.
        rle.resize(size_t(raw) + 1);
        libdeflate_decompressor* d = libdeflate_alloc_decompressor();
        size_t produced = 0;
        const auto rc = libdeflate_zlib_decompress(d, coded.data() + 4, coded.size() - 4,
                                                   rle.data(), rle.size(), &produced);
        libdeflate_free_decompressor(d);
        if (rc != LIBDEFLATE_SUCCESS) return std::nullopt;
        rle.resize(produced);
    }
    // The word buffer caps decoding at capacityBytes, and an odd capacity drops its last byte;
    // DecodeWordRle gives the number of words decoded, or nothing on failure.
    std::vector<uint16_t> words(size_t(capacityBytes / 2));
    const auto n = DecodeWordRle(rle, words);
    if (!n) return std::nullopt;
    std::vector<uint8_t> out(*n * 2);
    // Each word is written low byte first.
    for (size_t i = 0; i < *n; ++i) {
        out[2 * i] = static_cast<uint8_t>(words[i]);
        out[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return out;
}

std::optional<QImage> AsOptional(Result<QImage> image) {
    if (!image) return std::nullopt;
    return std::move(*image);
}

// Palette picture layout as read here: width at byte 0, height at byte 2, palette selector at byte
// 6, then width × height index bytes row by row; bytes 4 and 5 are not read, and trailing bytes
// such as the pad byte of an odd pixel count are ignored.
std::optional<QImage> PalettePicture(std::span<const uint8_t> p) {
    if (p.size() < 8) return std::nullopt;
    const int w = LoadInt16(&p[0]);
    const int h = LoadInt16(&p[2]);
    const Palette565& palette = PaletteFor(LoadInt16(&p[6]));
    if (w < 1 || h < 1 || p.size() < 8 + size_t(w) * h) return std::nullopt;
    // Rows of the 16-bit bitmap are padded to 4 bytes: a width of 67 gives (134 + 3) / 4 × 4 =
    // 136.
    const int64_t rowBytes = ((2 * w + 3) / 4) * 4;
    std::vector<uint8_t> bmp(kBitmapHeaderSize + rowBytes * h, 0);
    const auto header = MakeBitmapHeader(w, h);
    std::copy(header.begin(), header.end(), bmp.begin());
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            // Each index byte selects a 565 entry, which is stored low byte first like the decoded
            // bitmaps.
            const uint16_t c = palette[p[8 + size_t(row) * w + x]];
            bmp[kBitmapHeaderSize + rowBytes * row + 2 * x] = static_cast<uint8_t>(c);
            bmp[kBitmapHeaderSize + rowBytes * row + 2 * x + 1] = static_cast<uint8_t>(c >> 8);
        }
    // Going through LoadBmp makes palette pictures come out exactly as 16-bit bitmaps do.
    return AsOptional(LoadBmp(bmp));
}

std::optional<QImage> Jpeg(std::vector<uint8_t> data) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    std::optional<QImage> result;
    // The header is read first for the size; a bad header leaves the result empty.
    if (tjDecompressHeader3(tj, data.data(), data.size(), &w, &h, &sub, &space) == 0) {
        QImage image(w, h, QImage::Format_RGB32);
        if (tjDecompress2(tj, data.data(), data.size(), image.bits(), w,
                          static_cast<int>(image.bytesPerLine()), h, TJPF_BGRX, 0) == 0)
            result = image;
    }
    // The handle is freed whether or not decoding succeeded.
    tjDestroy(tj);
    return result;
}

}  // namespace

std::optional<QImage> ReadPicture(std::span<const uint8_t> data, int32_t codingKind, QSize rect,
                                  const Protection& protection) {
    // Unscrambling works in place, and the caller's span is const, so the data is copied first.
    std::vector<uint8_t> copy(data.begin(), data.end());
    if (codingKind == 0) {
        UnscrambleRegion(copy, protection);
        return Jpeg(std::move(copy));
    }
    // Two −1 words mark the extended form, which carries its own kind and capacity; codingKind is
    // not used on this path.
    if (copy.size() >= 8 && LoadInt32(&copy[0]) == -1 && LoadInt32(&copy[4]) == -1) {
        if (copy.size() < 20) return std::nullopt;
        const int32_t kind = LoadInt32(&copy[8]);
        const int32_t capacity = LoadInt32(&copy[12]);
        const int32_t dataSize = LoadInt32(&copy[16]);
        // The size field must match the rest of the data exactly, not merely fit within it.
        if (dataSize < 0 || size_t(dataSize) != copy.size() - 20) return std::nullopt;
        std::vector<uint8_t> coded(copy.begin() + 20, copy.end());
        // Only the coded bytes after the 20-byte header are unscrambled.
        UnscrambleRegion(coded, protection);
        auto content = Unpack(std::move(coded), kind, capacity);
        if (!content) return std::nullopt;
        // Kinds 10 and above are palette pictures.
        if (kind >= 10) return PalettePicture(*content);
        return AsOptional(LoadBmp(*content));
    }
    UnscrambleRegion(copy, protection);
    // The short form's capacity is the 16-bit rows for the tile plus 5120 bytes; for 67×45 that is
    // 136 × 45 + 5120 = 11240.
    const int64_t capacity = RowBytes16(rect.width()) * rect.height() + 5120;
    auto content = Unpack(std::move(copy), codingKind, capacity);
    if (!content) return std::nullopt;
    return AsOptional(LoadBmp(*content));
}

}  // namespace recplay::test
