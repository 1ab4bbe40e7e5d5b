#pragma once
// The picture data of one tile in any of the recording's codings: JPEG, the short bitmap
// form (kinds 1 to 3) or the extended bitmap form (kinds 1, 2, 3, 10, 20, 30).

#include <QImage>
#include <cstdint>
#include <vector>

#include "video/scramble.h"
#include "writer/bitmapencoder.h"
#include "writer/paletteencoder.h"

namespace recplay {

// How the pictures of a recording are coded. ShortK is the short bitmap form of kind K;
// ExtendedK the extended form with bitmap kind K; Extended10/20/30 carry palette pictures.
// Kinds 1 and 10 are run-length coded only; 2, 3, 20 and 30 also zlib-compressed (3 and 30
// at a higher compression level).
enum class PictureCoding {
    Jpeg,
    Short1,
    Short2,
    Short3,
    Extended1,
    Extended2,
    Extended3,
    Extended10,
    Extended20,
    Extended30
};

// The picture coding kind of the player settings block for a recording of this coding.
int32_t RecordingCodingKind(PictureCoding coding);

// The options of a tile's coding.
struct PictureOptions {
    PictureCoding coding = PictureCoding::Extended2;
    int jpegQuality = 90;
    // 16: bottom-up 5-6-5 bit-field bitmap; 24: plain 24-bit bitmap. A 24-bit bitmap in a
    // short form must fit the short form's capacity, which only tiny tiles do.
    int bmpDepth = 16;
    bool alternatePalette = false;  // palette pictures: the grey palette
};

// The picture data of a tile (the bytes that follow its picture size field), with its
// scrambled region applied when the protection says the recording is protected. Throws
// std::invalid_argument when the tile cannot be written in the chosen coding.
std::vector<uint8_t> EncodePicture(const QImage& tile, const PictureOptions& options,
                                   const Protection& protection);

// What the player shows for a tile written with these options, for the lossless codings:
// the tile as a 16-bit, 24-bit or palette picture decodes. JPEG has no exact answer; the
// tile itself is returned.
QImage ExpectedPicture(const QImage& tile, const PictureOptions& options);

}  // namespace recplay
