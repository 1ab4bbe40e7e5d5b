#pragma once
// Decodes the picture data of one tile (JPEG, or a bitmap picture in the short or the
// extended form) into an RGB32 picture of the tile's size, or says why it cannot.

#include <QImage>
#include <cstdint>
#include <span>
#include <vector>

#include "container/result.h"
#include "video/scramble.h"

struct libdeflate_decompressor;

namespace recplay {

// Turns picture bytes into pictures; keeps its scratch memory between pictures. One per
// thread: it is not shared.
class PictureDecoder {
public:
    PictureDecoder();
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // A JPEG file; its scrambled region is restored in place first. Its size is read from
    // its header and must be width × height before anything is decoded.
    Result<QImage> DecodeJpeg(std::span<uint8_t> data, const Protection& protection, int32_t width, int32_t height);

    // Bitmap coding: the extended form when data starts with two int32 of −1, else the
    // short form of the given kind. width and height are the tile's rectangle.
    Result<QImage> DecodeBitmap(std::span<uint8_t> data, int32_t kind, int32_t width, int32_t height,
                                const Protection& protection);

    // The extended form's coded data, after its 20-byte prefix.
    Result<QImage> DecodeExtended(std::span<uint8_t> coded, int32_t kind, int32_t capacity, int32_t width,
                                  int32_t height, const Protection& protection);

    // A tile's picture data in the recording's picture coding kind (0 JPEG, 1 … 3 bitmap).
    Result<QImage> DecodeTile(std::span<uint8_t> data, int32_t codingKind, int32_t width, int32_t height,
                              const Protection& protection);
    // The same into target, which must be an RGB32 picture of the tile's size: its buffer
    // is written in place where the coding allows (a whole frame costs no allocation), or
    // replaced. After a failure its pixels are undefined.
    Status DecodeTileInto(std::span<uint8_t> data, int32_t codingKind, const Protection& protection, QImage& target);

    // Pictures decoded so far (tests count the work a replay does).
    int64_t DecodedCount() const { return decodedCount_; }
    // The bits per pixel of the last bitmap picture decoded: its BMP file's, 8 for a palette
    // picture (0 before any).
    int32_t LastBitmapBits() const { return lastBitmapBits_; }

private:
    Status JpegInto(std::span<uint8_t> data, const Protection& protection, QImage& target);
    Status BitmapInto(std::span<uint8_t> data, int32_t kind, const Protection& protection, QImage& target);
    Status ExtendedInto(std::span<uint8_t> coded, int32_t kind, int32_t capacity, const Protection& protection,
                        QImage& target);
    Status CodedInto(std::span<uint8_t> data, int32_t kind, int64_t capacityWords, bool extended, QImage& target);

    void* jpeg_ = nullptr;
    libdeflate_decompressor* inflater_ = nullptr;
    std::vector<uint8_t> inflated_;
    std::vector<uint16_t> words_;
    int64_t decodedCount_ = 0;
    int32_t lastBitmapBits_ = 0;
};

// Converts a palette picture (8-byte head, then one index byte per pixel, bottom row
// first) of exactly width × height pixels to an RGB32 picture.
Result<QImage> DecodePalettePicture(std::span<const uint8_t> content, int32_t width, int32_t height);
// The same into target, an RGB32 picture of the size the picture must have.
Status DecodePalettePictureInto(std::span<const uint8_t> content, QImage& target);

}  // namespace recplay
