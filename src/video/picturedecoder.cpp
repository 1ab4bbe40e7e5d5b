#include "picturedecoder.h"

#include <libdeflate.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>

#include "container/formatconstants.h"
#include "platform/messages.h"
#include "platform/stream.h"
#include "video/bitmapfile.h"
#include "video/decodermessages.h"
#include "video/palettes.h"
#include "video/wordrle.h"

namespace recplay {

namespace {

constexpr int32_t kShortFormSlack = 5120;
constexpr int64_t kMaxDeflateRatio = 1032;

// The largest decoded content any picture of a w × h rectangle can need: a 32-bit bitmap
// with generous headers. An extended picture's own capacity is held to it.
int64_t ContentBound(int32_t width, int32_t height) { return int64_t{width} * height * 4 + kShortFormSlack; }

}  // namespace

PictureDecoder::PictureDecoder() : jpeg_(tjInitDecompress()), inflater_(libdeflate_alloc_decompressor()) {}

PictureDecoder::~PictureDecoder() {
    if (jpeg_) tjDestroy(static_cast<tjhandle>(jpeg_));
    if (inflater_) libdeflate_free_decompressor(inflater_);
}

std::optional<QImage> PictureDecoder::Finish(std::optional<QImage> image, int32_t width, int32_t height) {
    if (!image) {
        ShowMessage(messages::kPictureUnreadable);
        return std::nullopt;
    }
    if (image->width() != width || image->height() != height) {
        ShowMessage(messages::kTileSizeMismatch);
        return std::nullopt;
    }
    ++decodedCount_;
    return image;
}

std::optional<QImage> PictureDecoder::DecodeJpeg(std::span<uint8_t> data, const Protection& protection,
                                                 int32_t width, int32_t height) {
    UnscrambleRegion(data, protection);
    auto handle = static_cast<tjhandle>(jpeg_);
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (!handle || data.size() > static_cast<size_t>(INT32_MAX) ||
        tjDecompressHeader3(handle, data.data(), static_cast<unsigned long>(data.size()), &w, &h, &subsampling,
                            &colorspace) != 0)
        return Finish(std::nullopt, width, height);
    if (w != width || h != height) {
        ShowMessage(messages::kTileSizeMismatch);
        return std::nullopt;
    }
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull()) return Finish(std::nullopt, width, height);
    const int rc = tjDecompress2(handle, data.data(), static_cast<unsigned long>(data.size()), image.bits(), w,
                                 static_cast<int>(image.bytesPerLine()), h, TJPF_BGRX, 0);
    // A warning (a damaged but decodable picture) still gives a picture.
    if (rc != 0 && tjGetErrorCode(handle) != TJERR_WARNING) return Finish(std::nullopt, width, height);
    return Finish(std::move(image), width, height);
}

std::optional<QImage> PictureDecoder::DecodeBitmap(std::span<uint8_t> data, int32_t kind, int32_t width,
                                                   int32_t height, const Protection& protection) {
    if (data.size() >= 20 && LoadInt32(&data[0]) == -1 && LoadInt32(&data[4]) == -1) {
        const int32_t extendedKind = LoadInt32(&data[8]);
        const int32_t capacity = LoadInt32(&data[12]);
        const int32_t dataSize = LoadInt32(&data[16]);
        if (dataSize < 0 || dataSize > static_cast<int64_t>(data.size()) - 20) return Finish(std::nullopt, width, height);
        return DecodeExtended(data.subspan(20, static_cast<size_t>(dataSize)), extendedKind, capacity, width, height,
                              protection);
    }
    if (kind < 1 || kind > 3) return Finish(std::nullopt, width, height);
    UnscrambleRegion(data, protection);
    const int64_t capacityWords = (RowBytes16(width) * height + kShortFormSlack) / 2;
    return DecodeCoded(data, kind, capacityWords, false, width, height);
}

std::optional<QImage> PictureDecoder::DecodeExtended(std::span<uint8_t> coded, int32_t kind, int32_t capacity,
                                                     int32_t width, int32_t height, const Protection& protection) {
    static constexpr std::array kKinds{1, 2, 3, 10, 20, 30};
    if (std::find(kKinds.begin(), kKinds.end(), kind) == kKinds.end()) return Finish(std::nullopt, width, height);
    UnscrambleRegion(coded, protection);
    const int64_t capacityBytes = std::min<int64_t>(std::max(capacity, 0), ContentBound(width, height));
    return DecodeCoded(coded, kind, capacityBytes / 2, true, width, height);
}

std::optional<QImage> PictureDecoder::DecodeCoded(std::span<uint8_t> data, int32_t kind, int64_t capacityWords,
                                                  bool extended, int32_t width, int32_t height) {
    const char* inflateMessage = extended ? messages::kExtendedInflateFailed : messages::kPictureInflateFailed;
    const char* capacityMessage = extended ? messages::kExtendedTooLarge : messages::kPictureTooLarge;
    std::span<const uint8_t> rle = data;
    if (kind != 1 && kind != 10) {  // zlib kinds 2, 3, 20, 30: int32 raw size, then the zlib stream
        const int32_t rawSize = data.size() >= 4 ? LoadInt32(&data[0]) : -1;
        // The run-length coded form of a picture of this rectangle never needs more than
        // twice the largest content such a picture can have, and deflate cannot expand its
        // input more than 1032 times: the inflate target stays in proportion to both.
        const int64_t deflateBound = (static_cast<int64_t>(data.size()) - 4) * kMaxDeflateRatio + 64;
        if (rawSize < 0 || rawSize > ContentBound(width, height) * 2 || rawSize > deflateBound) {
            ShowMessage(inflateMessage);
            return std::nullopt;
        }
        inflated_.resize(static_cast<size_t>(rawSize) + 1);
        size_t actual = 0;
        if (libdeflate_zlib_decompress(inflater_, data.data() + 4, data.size() - 4, inflated_.data(),
                                       inflated_.size(), &actual) != LIBDEFLATE_SUCCESS) {
            ShowMessage(inflateMessage);
            return std::nullopt;
        }
        rle = std::span<const uint8_t>(inflated_.data(), actual);
    }
    if (words_.size() < static_cast<size_t>(capacityWords)) words_.resize(static_cast<size_t>(capacityWords));
    const auto decodedWords = DecodeWordRle(rle, std::span(words_.data(), static_cast<size_t>(capacityWords)));
    if (!decodedWords) {
        ShowMessage(capacityMessage);
        return std::nullopt;
    }
    const std::span<const uint8_t> content(reinterpret_cast<const uint8_t*>(words_.data()), *decodedWords * 2);
    if (kind >= 10) return Finish(DecodePalettePicture(content), width, height);
    return Finish(LoadBmp(content), width, height);
}

std::optional<QImage> DecodePalettePicture(std::span<const uint8_t> content) {
    if (content.size() < 8) return std::nullopt;
    const int32_t width = LoadInt16(&content[0]);
    const int32_t height = LoadInt16(&content[2]);
    const int16_t selector = LoadInt16(&content[6]);
    if (width <= 0 || height <= 0 || int64_t{width} * height > static_cast<int64_t>(content.size()) - 8)
        return std::nullopt;
    const Palette565& palette = PaletteFor(selector);
    std::array<uint32_t, 256> rgb;
    for (int i = 0; i < 256; ++i) rgb[i] = Rgb32From565(palette[i]);
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return std::nullopt;
    const uint8_t* indices = content.data() + 8;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* src = indices + int64_t{row} * width;
        auto* dst = reinterpret_cast<uint32_t*>(image.scanLine(height - 1 - row));
        for (int32_t x = 0; x < width; ++x) dst[x] = rgb[src[x]];
    }
    return image;
}

}  // namespace recplay
