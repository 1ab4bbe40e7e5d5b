/*
 * Turns a picture into palette indices for one of two fixed 5-6-5 palettes. EncodePalettePicture
 * converts the picture to RGB32, writes an 8-byte head and then maps every pixel, bottom row
 * first, through a NearestEntry built over the chosen palette. QuantizeToPalette runs the same
 * mapping in place and writes back each chosen entry as the player shows it. Both therefore pick
 * the same index for the same colour.
 */
#include "video/bitmapfile.h"
#include "writer/paletteencoder.h"

#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "container/formatconstants.h"
#include "platform/stream.h"
#include "video/palettes.h"
#include "writer/bitmapencoder.h"

namespace recplay {

namespace {

// The head is four int16 fields: width, height, a zero field and the palette selector.
constexpr int kPaletteHeadSize = 8;

// Maps colours to the nearest palette entry (squared distance between the colour and the
// entry as the player shows it; the lowest index wins a tie), remembering earlier answers:
// screen pictures hold few distinct colours.
class NearestEntry {
public:
    explicit NearestEntry(const Palette565& palette) {
        for (int i = 0; i < 256; ++i) shown_[i] = Rgb32From565(palette[i]);
    }

    uint8_t operator()(QRgb colour) {
        // Alpha is dropped, so colours that differ only in alpha share one cache entry and one
        // answer.
        colour &= 0xFFFFFFu;
        // Runs of equal pixels skip the hash lookup. lastColour_ starts above any masked colour,
        // so the first call always goes on to the map.
        if (colour == lastColour_) return lastIndex_;
        // try_emplace inserts a 0 only on a miss, and Search then fills it in, so each distinct
        // colour is searched once.
        auto [it, inserted] = cache_.try_emplace(colour, 0);
        if (inserted) it->second = Search(colour);
        lastColour_ = colour;
        lastIndex_ = it->second;
        return lastIndex_;
    }

private:
    uint8_t Search(QRgb c) const {
        int best = 0;
        int bestDistance = std::numeric_limits<int>::max();
        for (int i = 0; i < 256; ++i) {
            const int dr = qRed(c) - qRed(shown_[i]);
            const int dg = qGreen(c) - qGreen(shown_[i]);
            const int db = qBlue(c) - qBlue(shown_[i]);
            const int d = dr * dr + dg * dg + db * db;
            // Strict less-than keeps the earlier index on a tie: if entries 7 and 20 are both at
            // distance 4 from c, the result is 7.
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
            }
        }
        return static_cast<uint8_t>(best);
    }

    QRgb shown_[256];
    std::unordered_map<QRgb, uint8_t> cache_;
    QRgb lastColour_ = 0xFFFFFFFFu;  // never a masked colour
    uint8_t lastIndex_ = 0;
};

const Palette565& Chosen(bool alternate) {
    return alternate ? kAlternatePalette : kStandardPalette;
}

}  // namespace

std::vector<uint8_t> EncodePalettePicture(const QImage& picture, bool alternate) {
    if (picture.isNull()) throw std::invalid_argument("EncodePalettePicture: empty picture");
    // Width and height must fit the int16 fields of the head.
    if (picture.width() > 32767 || picture.height() > 32767)
        throw std::invalid_argument("EncodePalettePicture: picture larger than 32767 pixels");
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    // There is one byte per pixel and no row padding: a 3×2 picture gives 8 + 6 = 14 bytes.
    std::vector<uint8_t> out(kPaletteHeadSize + size_t(w) * h);
    StoreInt16(&out[0], static_cast<int16_t>(w));
    StoreInt16(&out[2], static_cast<int16_t>(h));
    StoreInt16(&out[4], 0);
    StoreInt16(&out[6], alternate ? format::kAlternatePaletteSelector : 0);
    NearestEntry nearest(Chosen(alternate));
    for (int row = 0; row < h; ++row) {
        // Output row 0 reads the image's last scan line, so rows are stored bottom-up.
        const auto* src = reinterpret_cast<const QRgb*>(image.constScanLine(h - 1 - row));
        uint8_t* dst = &out[kPaletteHeadSize + size_t(w) * row];
        for (int x = 0; x < w; ++x) dst[x] = nearest(src[x]);
    }
    return out;
}

QImage QuantizeToPalette(const QImage& picture, bool alternate) {
    QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const Palette565& palette = Chosen(alternate);
    NearestEntry nearest(palette);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Each pixel becomes the palette entry as the player shows it, so the result matches what
        // the indices of EncodePalettePicture decode to.
        for (int x = 0; x < image.width(); ++x) line[x] = Rgb32From565(palette[nearest(line[x])]);
    }
    return image;
}

}  // namespace recplay
