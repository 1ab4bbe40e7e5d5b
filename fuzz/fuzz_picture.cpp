// The picture decoders of tiles and cursor shapes, one executable per decoder (the target's
// compile definition picks it). Every input but a cursor shape begins with the tile's
// rectangle, two uint16 taken as sides of 1 … 2048; the decoders' parameters follow, then the
// picture bytes:
//   FUZZ_PICTURE_JPEG     flags, int32 key, JPEG file
//   FUZZ_PICTURE_WORDRLE  uint32 output capacity in words, run-length coded words
//   FUZZ_PICTURE_ZLIB     flags, int32 key, int32 capacity, zlib picture data (short form
//                         kind 2, or the data of an extended form of kind 2 or 20)
//   FUZZ_PICTURE_PALETTE  flags, int32 key, int32 capacity, a palette picture, or the
//                         run-length data of an extended form of kind 10
//   FUZZ_PICTURE_BMP      a bitmap file
//   FUZZ_CURSORICON       an icon file (no rectangle)
// flags: bit 0 protected, bit 1 by password (else by key number), bits 2 … the mode.

#include <QImage>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzqt.h"
#include "platform/stream.h"
#include "video/bitmapfile.h"
#include "video/cursoricon.h"
#include "video/picturedecoder.h"
#include "video/wordrle.h"

#if defined(FUZZ_PICTURE_JPEG)
#include <turbojpeg.h>
#endif

namespace {

using namespace recplay;
using fuzzing::FuzzInput;
using fuzzing::TileSide;

struct Tile {
    int32_t width;
    int32_t height;
};

[[maybe_unused]] Tile ReadTile(FuzzInput& in) {
    const int32_t w = TileSide(in.U16());
    return {w, TileSide(in.U16())};
}

// The protection the flags and the key give.
[[maybe_unused]] Protection ReadProtection(uint8_t flags, int32_t key) {
    Protection p;
    if (!(flags & 1)) return p;
    if (flags & 2) {
        p.mode = ProtectionMode::Password;
        for (int i = 0; i < 4; ++i) p.password[i] = static_cast<uint8_t>(key >> (8 * i));
    } else {
        p.mode = ProtectionMode::KeyNumber;
        p.keyNumber = key;
    }
    return p;
}

// A decoded picture is always the tile's size.
[[maybe_unused]] void CheckPicture(const Result<QImage>& image, const Tile& tile) {
    if (!image) return;
    FUZZ_CHECK(image->width() == tile.width && image->height() == tile.height);
    FUZZ_CHECK(image->format() == QImage::Format_RGB32);
}

// Picture decoders keep scratch memory between pictures, as the frame source's does.
[[maybe_unused]] PictureDecoder& Decoder() {
    static PictureDecoder decoder;
    return decoder;
}

[[maybe_unused]] std::vector<uint8_t> Copy(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// The extended form around coded data: −1, −1, kind, capacity, data size, data.
[[maybe_unused]] std::vector<uint8_t> Extended(int32_t kind, int32_t capacity, std::span<const uint8_t> coded) {
    std::vector<uint8_t> data(20 + coded.size());
    StoreInt32(&data[0], -1);
    StoreInt32(&data[4], -1);
    StoreInt32(&data[8], kind);
    StoreInt32(&data[12], capacity);
    StoreInt32(&data[16], static_cast<int32_t>(coded.size()));
    std::copy(coded.begin(), coded.end(), data.begin() + 20);
    return data;
}

#if defined(FUZZ_PICTURE_JPEG)
// The JPEG library is not built with coverage, so libFuzzer alone cannot tell a JPEG that
// reaches deep into it from a few bytes that do not: what the library says about an input
// (its header's subsampling and colour space, and the text of its last warning or error,
// numbers left out) is handed over as extra features, so that inputs which reach other
// parts of it are kept.
__attribute__((used, section("__libfuzzer_extra_counters"))) uint8_t jpegFeatures[4096];

void Feature(uint32_t value) {
    uint8_t& counter = jpegFeatures[value % sizeof jpegFeatures];
    if (counter < 255) ++counter;
}

uint32_t TextFeature(const char* text) {
    uint32_t h = 2166136261u;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') h = (h ^ static_cast<uint8_t>(*text)) * 16777619u;
    return h;
}

void NoteJpeg(std::span<const uint8_t> jpeg) {
    static const tjhandle handle = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &subsampling,
                            &colorspace) == 0)
        Feature(1 + 16 * static_cast<uint32_t>(subsampling + 1) + static_cast<uint32_t>(colorspace + 1));
    Feature(TextFeature(tjGetErrorStr()));
}
#endif

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    recplay::fuzzing::StartQt(argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
#if defined(FUZZ_PICTURE_JPEG)
    const Tile tile = ReadTile(in);
    const uint8_t flags = in.U8();
    const Protection protection = ReadProtection(flags, in.I32());
    std::vector<uint8_t> jpeg = Copy(in.Rest());
    CheckPicture(Decoder().DecodeJpeg(jpeg, protection, tile.width, tile.height), tile);
    NoteJpeg(jpeg);  // after the decoder: its last message is still the library's last
#elif defined(FUZZ_PICTURE_WORDRLE)
    const Tile tile = ReadTile(in);
    // Up to the largest content of the rectangle, as the picture decoder allows.
    const size_t capacity = in.U32() % ((int64_t{tile.width} * tile.height * 4 + 5120) / 2 + 1);
    const auto coded = in.Rest();
    // Exactly the capacity, so that a word written past it is caught.
    const std::unique_ptr<uint16_t[]> out(new uint16_t[capacity == 0 ? 1 : capacity]);
    const auto words = DecodeWordRle(coded, std::span(out.get(), capacity));
    const uint64_t length = WordRleDecodedLength(coded);
    if (length <= capacity) {
        FUZZ_CHECK(words.has_value() && *words == length);
    } else {
        FUZZ_CHECK(!words.has_value());
    }
#elif defined(FUZZ_PICTURE_ZLIB)
    const Tile tile = ReadTile(in);
    const uint8_t flags = in.U8();
    const Protection protection = ReadProtection(flags, in.I32());
    const int32_t capacity = in.I32();
    std::vector<uint8_t> picture;
    switch ((flags >> 2) % 3) {
        case 0: picture = Copy(in.Rest()); break;
        case 1: picture = Extended(2, capacity, in.Rest()); break;
        default: picture = Extended(20, capacity, in.Rest()); break;
    }
    CheckPicture(Decoder().DecodeBitmap(picture, 2, tile.width, tile.height, protection), tile);
#elif defined(FUZZ_PICTURE_PALETTE)
    const Tile tile = ReadTile(in);
    const uint8_t flags = in.U8();
    const Protection protection = ReadProtection(flags, in.I32());
    const int32_t capacity = in.I32();
    if ((flags >> 2) % 2 == 0) {
        CheckPicture(DecodePalettePicture(in.Rest(), tile.width, tile.height), tile);
    } else {
        std::vector<uint8_t> coded = Copy(in.Rest());
        CheckPicture(Decoder().DecodeExtended(coded, 10, capacity, tile.width, tile.height, protection), tile);
    }
#elif defined(FUZZ_PICTURE_BMP)
    const Tile tile = ReadTile(in);
    const auto file = in.Rest();
    const auto any = InspectBmp(file);
    const auto info = InspectBmp(file, tile.width, tile.height);
    if (info) {
        FUZZ_CHECK(any.ok() && any->width == info->width && any->height == info->height);
        FUZZ_CHECK(info->pixelOffset <= static_cast<int64_t>(file.size()));
    }
    const auto image = LoadBmp(file, tile.width, tile.height);
    CheckPicture(image, tile);
    if (image) FUZZ_CHECK(info.ok());
    // The direct conversions match Qt's reader pixel for pixel wherever both read the file.
    if (image) {
        const auto reference = LoadBmpWithQt(file);
        if (reference && reference->size() == image->size()) FUZZ_CHECK(*reference == *image);
    }
#elif defined(FUZZ_CURSORICON)
    const auto icon = LoadCursorIcon(in.Rest());
    if (icon) {
        FUZZ_CHECK(icon->width() >= 1 && icon->width() <= kMaxCursorSide);
        FUZZ_CHECK(icon->height() >= 1 && icon->height() <= kMaxCursorSide);
    }
#else
#error "no picture decoder chosen"
#endif
    return 0;
}
