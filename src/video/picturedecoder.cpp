/*
 * Decodes a recording's tile pictures into RGB32 QImages of a given rectangle. Coding kind 0 is
 * JPEG, decoded with libjpeg-turbo. Bitmap kinds are run-length coded 16-bit words, inflated with
 * libdeflate first for the zlib kinds. Those words hold either a BMP file or, for kinds 10 and up,
 * a palette picture. Each path first unscrambles the data in place as Protection says, requires
 * the decoded size to equal the target's, and counts successes. The decoder keeps one JPEG handle,
 * one inflater and reusable inflate and word buffers that every call on the same object shares.
 */
#include "picturedecoder.h"

#include <libdeflate.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <string>

#include "container/formatconstants.h"
#include "platform/stream.h"
#include "video/bitmapfile.h"
#include "video/palettes.h"
#include "video/wordrle.h"

namespace recplay {

namespace {

// Added to every content bound as room beyond the pixel bytes.
constexpr int32_t kShortFormSlack = 5120;
constexpr int64_t kMaxDeflateRatio = 1032;

// The largest decoded content any picture of a w × h rectangle can need: a 32-bit bitmap
// with generous headers. An extended picture's own capacity is held to it.
int64_t ContentBound(int32_t width, int32_t height) { return int64_t{width} * height * 4 + kShortFormSlack; }

// For example "640 x 480".
std::string SizeText(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

Error SizeMismatch(int64_t w, int64_t h, int32_t width, int32_t height) {
    return Damaged(Structure::PictureSize, "a " + SizeText(w, h) + " picture in a " + SizeText(width, height) +
                                               " rectangle");
}

}  // namespace

PictureDecoder::PictureDecoder() : jpeg_(tjInitDecompress()), inflater_(libdeflate_alloc_decompressor()) {}

// Either library handle may be null if its allocation failed, so each is freed only when set.
PictureDecoder::~PictureDecoder() {
    if (jpeg_) tjDestroy(static_cast<tjhandle>(jpeg_));
    if (inflater_) libdeflate_free_decompressor(inflater_);
}

namespace {

// Runs a decode into a new picture of width × height.
template <class F>
Result<QImage> IntoNew(int32_t width, int32_t height, F&& decode) {
    QImage image;
    // An empty rectangle is refused before any memory is allocated; a decode error is passed
    // through as it is.
    if (width <= 0 || height <= 0) return Damaged(Structure::PictureSize, "an empty rectangle");
    if (!PrepareRgb32(image, width, height)) return Damaged(Structure::PictureImage, "no memory for the picture");
    if (Status decoded = decode(image); !decoded) return decoded.error();
    return image;
}

}  // namespace

Result<QImage> PictureDecoder::DecodeTile(std::span<uint8_t> data, int32_t codingKind, int32_t width,
                                          int32_t height, const Protection& protection) {
    return IntoNew(width, height, [&](QImage& image) { return DecodeTileInto(data, codingKind, protection, image); });
}

Result<QImage> PictureDecoder::DecodeJpeg(std::span<uint8_t> data, const Protection& protection, int32_t width,
                                          int32_t height) {
    return IntoNew(width, height, [&](QImage& image) { return JpegInto(data, protection, image); });
}

Result<QImage> PictureDecoder::DecodeBitmap(std::span<uint8_t> data, int32_t kind, int32_t width, int32_t height,
                                            const Protection& protection) {
    return IntoNew(width, height, [&](QImage& image) { return BitmapInto(data, kind, protection, image); });
}

Result<QImage> PictureDecoder::DecodeExtended(std::span<uint8_t> coded, int32_t kind, int32_t capacity,
                                              int32_t width, int32_t height, const Protection& protection) {
    return IntoNew(width, height,
                   [&](QImage& image) { return ExtendedInto(coded, kind, capacity, protection, image); });
}

Result<QImage> DecodePalettePicture(std::span<const uint8_t> content, int32_t width, int32_t height) {
    return IntoNew(width, height, [&](QImage& image) { return DecodePalettePictureInto(content, image); });
}

Status PictureDecoder::DecodeTileInto(std::span<uint8_t> data, int32_t codingKind, const Protection& protection,
                                      QImage& target) {
    // Coding kind 0 is JPEG; every other kind is sent on as a bitmap kind.
    if (codingKind == 0) return JpegInto(data, protection, target);
    return BitmapInto(data, codingKind, protection, target);
}

Status PictureDecoder::JpegInto(std::span<uint8_t> data, const Protection& protection, QImage& target) {
    // The span is unscrambled in place, so the caller's bytes are changed.
    UnscrambleRegion(data, protection);
    auto handle = static_cast<tjhandle>(jpeg_);
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (!handle || data.size() > static_cast<size_t>(INT32_MAX) ||
        tjDecompressHeader3(handle, data.data(), static_cast<unsigned long>(data.size()), &w, &h, &subsampling,
                            &colorspace) != 0)
        return Damaged(Structure::PictureImage, "the JPEG header cannot be read");
    // The header's size must equal the target's. A 640 × 480 JPEG in a 320 × 240 rectangle gives
    // "a 640 x 480 picture in a 320 x 240 rectangle". Pixels are then written as BGRX straight
    // into the target's rows, using its stride.
    if (w != target.width() || h != target.height()) return SizeMismatch(w, h, target.width(), target.height());
    // A progressive picture of hundreds of scans would cost seconds: it is refused.
    const int rc = tjDecompress2(handle, data.data(), static_cast<unsigned long>(data.size()), target.bits(), w,
                                 static_cast<int>(target.bytesPerLine()), h, TJPF_BGRX, TJFLAG_LIMITSCANS);
    // A warning (a damaged but decodable picture) still gives a picture: the decoder fills
    // what the data lacks with a fixed value.
    if (rc != 0 && tjGetErrorCode(handle) != TJERR_WARNING)
        return Damaged(Structure::PictureImage, "the JPEG data cannot be decoded");
    // Also counted when turbojpeg only warned.
    ++decodedCount_;
    return {};
}

Status PictureDecoder::BitmapInto(std::span<uint8_t> data, int32_t kind, const Protection& protection,
                                  QImage& target) {
    // The extended form starts with two -1 int32s, followed by kind, capacity and data size, which
    // make a 20-byte head before the coded data.
    if (data.size() >= 20 && LoadInt32(&data[0]) == -1 && LoadInt32(&data[4]) == -1) {
        const int32_t extendedKind = LoadInt32(&data[8]);
        const int32_t capacity = LoadInt32(&data[12]);
        const int32_t dataSize = LoadInt32(&data[16]);
        // The data size is compared in 64 bits against what follows the head; 100 bytes of data
        // allow a size of at most 80.
        if (dataSize < 0 || dataSize > static_cast<int64_t>(data.size()) - 20)
            return Damaged(Structure::PictureImage, "the extended form's data size " + std::to_string(dataSize) +
                                                        " does not fit its picture");
        return ExtendedInto(data.subspan(20, static_cast<size_t>(dataSize)), extendedKind, capacity, protection,
                            target);
    }
    // Plain bitmaps take only kinds 1 to 3; the palette kinds come only through the extended form.
    if (kind < 1 || kind > 3)
        return Unsupported(Structure::PictureImage, "bitmap kind " + std::to_string(kind) + " is not decoded");
    UnscrambleRegion(data, protection);
    // The capacity is in 16-bit words: the 16-bit row bytes times the height, plus the slack,
    // halved.
    const int64_t capacityWords = (RowBytes16(target.width()) * target.height() + kShortFormSlack) / 2;
    return CodedInto(data, kind, capacityWords, false, target);
}

Status PictureDecoder::ExtendedInto(std::span<uint8_t> coded, int32_t kind, int32_t capacity,
                                    const Protection& protection, QImage& target) {
    static constexpr std::array kKinds{1, 2, 3, 10, 20, 30};
    if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end())
        return Unsupported(Structure::PictureImage, "extended bitmap kind " + std::to_string(kind) + " is not decoded");
    UnscrambleRegion(coded, protection);
    // The file's capacity is held to [0, ContentBound]. A 100 × 100 rectangle allows 40000 + 5120
    // = 45120 bytes, which is 22560 words.
    const int64_t capacityBytes =
        std::min<int64_t>(std::max(capacity, 0), ContentBound(target.width(), target.height()));
    return CodedInto(coded, kind, capacityBytes / 2, true, target);
}

Status PictureDecoder::CodedInto(std::span<uint8_t> data, int32_t kind, int64_t capacityWords, bool extended,
                                 QImage& target) {
    const Structure zlib = extended ? Structure::ExtendedZlib : Structure::PictureZlib;
    const Structure runLength = extended ? Structure::ExtendedRunLength : Structure::PictureRunLength;
    std::span<const uint8_t> rle = data;
    // Kinds 1 and 10 carry the run-length words directly.
    if (kind != 1 && kind != 10) {  // zlib kinds 2, 3, 20, 30: int32 raw size, then the zlib stream
        const int32_t rawSize = data.size() >= 4 ? LoadInt32(&data[0]) : -1;
        // The run-length coded form of a picture of this rectangle never needs more than
        // twice the largest content such a picture can have, and deflate cannot expand its
        // input more than 1032 times: the inflate target stays in proportion to both.
        const int64_t deflateBound = (static_cast<int64_t>(data.size()) - 4) * kMaxDeflateRatio + 64;
        // With 10 bytes after the size field, rawSize may be at most 6 × 1032 + 64 = 6256, and
        // also at most twice the content bound.
        if (rawSize < 0 || rawSize > ContentBound(target.width(), target.height()) * 2 || rawSize > deflateBound)
            return Damaged(zlib, "raw size " + std::to_string(rawSize) + " is not possible for its rectangle");
        inflated_.resize(static_cast<size_t>(rawSize) + 1);
        size_t actual = 0;
        if (libdeflate_zlib_decompress(inflater_, data.data() + 4, data.size() - 4, inflated_.data(),
                                       inflated_.size(), &actual) != LIBDEFLATE_SUCCESS)
            return Damaged(zlib, "does not inflate");
        // rle points into inflated_, so it is valid only until the next inflate.
        rle = std::span<const uint8_t>(inflated_.data(), actual);
    }
    // The word buffer only grows; a smaller capacity uses its front part.
    if (words_.size() < static_cast<size_t>(capacityWords)) words_.resize(static_cast<size_t>(capacityWords));
    // Gives the number of words decoded, or nothing when the words would pass capacityWords.
    const auto decodedWords = DecodeWordRle(rle, std::span(words_.data(), static_cast<size_t>(capacityWords)));
    if (!decodedWords) return Damaged(runLength, "decodes to more than its capacity");
    // The decoded words are read as bytes, two per word.
    const std::span<const uint8_t> content(reinterpret_cast<const uint8_t*>(words_.data()), *decodedWords * 2);
    Status decoded = kind >= 10 ? DecodePalettePictureInto(content, target) : LoadBmpInto(content, target);
    if (decoded) {
        ++decodedCount_;
        // The bit count of the BMP file's info header (12 bytes long in the oldest form).
        const bool oldest = content.size() >= 26 && LoadInt32(&content[14]) == 12;
        // For the 12-byte core header, the bit count lies at 14 + 4 + 2 + 2 + 2 = 24. For the
        // longer headers, it lies at 14 + 4 + 4 + 4 + 2 = 28. A content too short for either gives
        // 0.
        lastBitmapBits_ = kind >= 10                ? 8
                          : oldest                  ? LoadInt16(&content[24])
                          : content.size() >= 30    ? LoadInt16(&content[28])
                                                    : 0;
    }
    return decoded;
}

// The layout is an int16 width, an int16 height, an int16 selector at byte 6, then one palette
// index byte per pixel, row by row.
Status DecodePalettePictureInto(std::span<const uint8_t> content, QImage& target) {
    if (content.size() < 8) return Damaged(Structure::PictureImage, "palette picture: no head");
    const int32_t w = LoadInt16(&content[0]);
    const int32_t h = LoadInt16(&content[2]);
    const int16_t selector = LoadInt16(&content[6]);
    if (w != target.width() || h != target.height()) return SizeMismatch(w, h, target.width(), target.height());
    // The product is taken in 64 bits, so large sides cannot overflow before the comparison with
    // the bytes present.
    if (w <= 0 || h <= 0 || int64_t{w} * h > static_cast<int64_t>(content.size()) - 8)
        return Damaged(Structure::PictureImage, "palette picture: its pixels are cut short");
    const Palette565& palette = PaletteFor(selector);
    std::array<uint32_t, 256> rgb;
    // The palette is widened to 32-bit pixels once per picture rather than once per pixel.
    for (int i = 0; i < 256; ++i) rgb[i] = Rgb32From565(palette[i]);
    const uint8_t* indices = content.data() + 8;
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* src = indices + int64_t{row} * w;
        // Rows are stored bottom-up: the first row of indices fills the last row of the image.
        auto* dst = reinterpret_cast<uint32_t*>(target.scanLine(h - 1 - row));
        for (int32_t x = 0; x < w; ++x) dst[x] = rgb[src[x]];
    }
    return {};
}

}  // namespace recplay
