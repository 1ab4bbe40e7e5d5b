/*
 * Converts between the typed names of tile and sound codings and their enum values, and turns a
 * decided tile coding into PictureOptions.
 */
#include "writer/codings.h"

#include <charconv>
#include <stdexcept>

namespace recplay {

std::optional<TileCodingChoice> ParseTileCoding(std::string_view text, std::string& problem) {
    if (text == "lossless" || text == "lossless24") return TileCodingChoice{TileCoding::Lossless, std::nullopt};
    if (text == "rgb565" || text == "lossless16") return TileCodingChoice{TileCoding::Rgb565, std::nullopt};
    if (text == "auto") return TileCodingChoice{TileCoding::Auto, std::nullopt};
    if (text == "jpeg") return TileCodingChoice{TileCoding::Jpeg, std::nullopt};
    // Only the text after the colon is read, and all of it must be a number from 1 to 100.
    // 'jpeg:50' and 'jpeg:050' give 50, while 'jpeg:', 'jpeg: 50' and 'jpeg:101' leave a message
    // in problem.
    if (text.starts_with("jpeg:")) {
        const std::string_view q = text.substr(5);
        int quality = 0;
        const auto [end, ec] = std::from_chars(q.data(), q.data() + q.size(), quality);
        if (ec != std::errc() || end != q.data() + q.size() || quality < 1 || quality > 100) {
            problem = "a JPEG quality is a whole number from 1 to 100, not '" + std::string(q) + "'";
            return std::nullopt;
        }
        return TileCodingChoice{TileCoding::Jpeg, quality};
    }
    // Names are compared exactly, so case matters.
    problem = "unknown coding '" + std::string(text) + "' (" + std::string(kTileCodingNames) + ")";
    return std::nullopt;
}

const char* TileCodingName(TileCoding coding) {
    switch (coding) {
        case TileCoding::Lossless:
            return "lossless";
        case TileCoding::Rgb565:
            return "rgb565";
        case TileCoding::Jpeg:
            return "jpeg";
        case TileCoding::Auto:
            break;
    }
    // Auto, and any value outside the enum, falls through to "auto".
    return "auto";
}

PictureOptions PictureOptionsFor(TileCoding coding, int jpegQuality) {
    if (coding == TileCoding::Auto)
        throw std::invalid_argument("PictureOptionsFor: auto must be decided first");
    // Lossless and Rgb565 both use Extended2 and differ only in bitmap depth, 24 or 16.
    // jpegQuality is stored whatever the coding.
    PictureOptions p;
    p.coding = coding == TileCoding::Jpeg ? PictureCoding::Jpeg : PictureCoding::Extended2;
    p.bmpDepth = coding == TileCoding::Lossless ? 24 : 16;
    p.jpegQuality = jpegQuality;
    return p;
}

std::optional<SoundCoding> ParseSoundCoding(std::string_view text) {
    if (text == "mp3") return SoundCoding::Layer3;
    if (text == "packed") return SoundCoding::Packed;
    if (text == "none") return SoundCoding::None;
    return std::nullopt;
}

}  // namespace recplay
