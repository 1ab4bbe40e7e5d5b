#pragma once
// The codings a recording's pictures and sound can be made in, by the names people type
// (recpack build --coding and --audio, recpack record) and read (recpack info).

#include <optional>
#include <string>
#include <string_view>

#include "writer/pictureencoder.h"

namespace recplay {

// How the tiles of a recording are coded.
enum class TileCoding {
    Lossless,  // exact colour: 24-bit bitmaps, run-length coded and zlib-compressed
    Rgb565,    // 16-bit 5-6-5 colour (each channel loses its lowest 2 or 3 bits), the same way
    Jpeg,
    Auto,  // exact colour for screen-like content, JPEG for photo-like or video content
};

// A tile coding as typed: the coding, and the JPEG quality (1 … 100) where one was given.
struct TileCodingChoice {
    TileCoding coding = TileCoding::Auto;
    std::optional<int> jpegQuality;
};

// Reads a coding name: lossless, rgb565, jpeg, jpeg:QUALITY or auto (lossless24 and
// lossless16 are older names of lossless and rgb565). Nothing, with what is wrong in problem,
// for anything else.
std::optional<TileCodingChoice> ParseTileCoding(std::string_view text, std::string& problem);

// The names ParseTileCoding reads, for usage texts: "lossless, rgb565, jpeg[:QUALITY] or auto".
inline constexpr std::string_view kTileCodingNames = "lossless, rgb565, jpeg[:QUALITY] or auto";

// The name of a coding: "lossless", "rgb565", "jpeg" or "auto".
const char* TileCodingName(TileCoding coding);

// How a tile of that coding is written (Auto must have been decided).
PictureOptions PictureOptionsFor(TileCoding coding, int jpegQuality);

// How a recording's sound is coded.
enum class SoundCoding { Layer3, Packed, None };

// Reads a sound coding name: mp3, packed or none; nothing for anything else.
std::optional<SoundCoding> ParseSoundCoding(std::string_view text);

}  // namespace recplay
