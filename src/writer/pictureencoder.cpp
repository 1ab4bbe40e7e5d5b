/*
 * Builds a tile's picture data in the chosen coding. BitmapKind maps each coding to its bitmap
 * kind. JPEG is encoded and scrambled as is, and short forms code a BMP directly. Extended forms
 * code a BMP or palette picture and put a 20-byte prefix in front of the scrambled coded bytes.
 * CodeContent applies word run-length coding and, for kinds other than 1 and 10, zlib;
 * ExpectedPicture gives what the lossless codings decode to.
 */
#include "writer/pictureencoder.h"

#include <stdexcept>

#include "platform/stream.h"
#include "writer/byteappend.h"
#include "video/bitmapfile.h"
#include "writer/jpegencoder.h"
#include "writer/wordrleencoder.h"
#include "writer/zlibencoder.h"

namespace recplay {

namespace {

// Two leading -1 fields mark the extended form. The prefix holds five int32 fields: these two
// markers, the kind, the content size and the coded size.
constexpr int32_t kExtendedMarker = -1;
constexpr int kExtendedPrefixSize = 20;
// Bytes a short-form bitmap may exceed its 16-bit pixel rows by.
constexpr int64_t kShortFormSlack = 5120;

// Kinds whose last digit is 3 (3 and 30) get level 9; kinds 2 and 20 get level 6.
int ZlibLevel(int bitmapKind) {
    return bitmapKind % 10 == 3 ? 9 : 6;
}

int BitmapKind(PictureCoding coding) {
    switch (coding) {
        case PictureCoding::Jpeg:
            return 0;
        case PictureCoding::Short1:
        case PictureCoding::Extended1:
            return 1;
        case PictureCoding::Short2:
        case PictureCoding::Extended2:
            return 2;
        case PictureCoding::Short3:
        case PictureCoding::Extended3:
            return 3;
        case PictureCoding::Extended10:
            return 10;
        case PictureCoding::Extended20:
            return 20;
        case PictureCoding::Extended30:
            return 30;
    }
    // Reached only for a value outside the listed enumerators.
    throw std::invalid_argument("unknown picture coding");
}

bool IsShortForm(PictureCoding coding) {
    return coding == PictureCoding::Short1 || coding == PictureCoding::Short2 ||
           coding == PictureCoding::Short3;
}

// Run-length codes the content, then for kinds 2, 3, 20 and 30 prefixes the coded length
// and zlib-compresses it.
std::vector<uint8_t> CodeContent(std::span<const uint8_t> content, int bitmapKind) {
    std::vector<uint8_t> rle = EncodeWordRleBytes(content);
    // Kinds 1 and 10 stop after run-length coding. The others store the run-length size as an
    // int32 in front of the zlib bytes.
    if (bitmapKind == 1 || bitmapKind == 10) return rle;
    std::vector<uint8_t> out;
    AppendInt32(out, static_cast<int32_t>(rle.size()));
    const std::vector<uint8_t> packed = ZlibCompress(rle, ZlibLevel(bitmapKind));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

void Scramble(std::span<uint8_t> data, const Protection& protection) {
    // The whole span given is scrambled. For extended forms the span is the coded bytes alone, not
    // the prefix.
    if (protection.IsProtected()) ScrambleRegion(data, MakePictureKey(protection));
}

}  // namespace

int32_t RecordingCodingKind(PictureCoding coding) {
    const int kind = BitmapKind(coding);
    // Palette kinds 10, 20 and 30 report 1 in the settings block: Extended20 gives 1, while
    // Extended2 gives 2.
    return kind >= 10 ? 1 : kind;
}

std::vector<uint8_t> EncodePicture(const QImage& tile, const PictureOptions& options,
                                   const Protection& protection) {
    if (tile.isNull()) throw std::invalid_argument("EncodePicture: empty tile");
    const int kind = BitmapKind(options.coding);

    if (options.coding == PictureCoding::Jpeg) {
        std::vector<uint8_t> data = EncodeJpeg(tile, options.jpegQuality);
        Scramble(data, protection);
        return data;
    }

    if (IsShortForm(options.coding)) {
        const std::vector<uint8_t> bmp = EncodeBmp(tile, options.bmpDepth);
        // The capacity is the 16-bit row bytes times the height, plus 5120 bytes of slack. A
        // 24-bit bitmap of the same tile has more pixel bytes than this, so it passes only when
        // the excess stays within the slack.
        const int64_t capacity = RowBytes16(tile.width()) * tile.height() + kShortFormSlack;
        if (static_cast<int64_t>(bmp.size()) > capacity)
            throw std::invalid_argument(
                "EncodePicture: this bitmap exceeds the short form's capacity; use an extended "
                "coding");
        std::vector<uint8_t> data = CodeContent(bmp, kind);
        Scramble(data, protection);
        return data;
    }

    std::vector<uint8_t> content = kind >= 10 ? EncodePalettePicture(tile, options.alternatePalette)
                                              : EncodeBmp(tile, options.bmpDepth);
    // Word coding works on whole words; the pad byte lies past what the picture reads.
    if (content.size() % 2 != 0) content.push_back(0);
    std::vector<uint8_t> coded = CodeContent(content, kind);
    // Scrambling happens before the prefix is added, so the prefix fields stay readable.
    Scramble(coded, protection);

    std::vector<uint8_t> data;
    data.reserve(kExtendedPrefixSize + coded.size());
    AppendInt32(data, kExtendedMarker);
    AppendInt32(data, kExtendedMarker);
    AppendInt32(data, kind);
    // The content size counts the pad byte when one was added.
    AppendInt32(data, static_cast<int32_t>(content.size()));
    AppendInt32(data, static_cast<int32_t>(coded.size()));
    data.insert(data.end(), coded.begin(), coded.end());
    return data;
}

QImage ExpectedPicture(const QImage& tile, const PictureOptions& options) {
    const int kind = BitmapKind(options.coding);
    // JPEG has no exact answer, so the tile itself is returned in RGB32.
    if (kind == 0) return tile.convertToFormat(QImage::Format_RGB32);
    if (kind >= 10) return QuantizeToPalette(tile, options.alternatePalette);
    // Kinds 1 to 3 with a 24-bit bitmap keep the colours; 16-bit ones reduce them to 5-6-5.
    if (options.bmpDepth == 24) return tile.convertToFormat(QImage::Format_RGB32);
    return QuantizeTo565(tile);
}

}  // namespace recplay
