#pragma once
// Every constant of the player file format that is ours to choose, in one place. The
// reader and the writer both take them from here; docs/format.md documents them.

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

namespace recplay::format {

// Signatures in the last 12 bytes of a player file: nine characters, a NUL, zero bytes.
inline constexpr std::string_view kRecordingSignature = "RPRECORD1";
inline constexpr std::string_view kCatalogSignature = "RPCATALOG";
inline constexpr int kSignatureFieldSize = 12;

// Fixed structure sizes.
inline constexpr int kRecordingTrailerSize = 44;
inline constexpr int kCatalogTrailerSize = 68;
inline constexpr int kCatalogEntrySize = 80;
inline constexpr int kMaxCatalogEntries = 50;
inline constexpr int kPlayerSettingsSize = 180;
inline constexpr int kAudioLocatorSize = 4;
inline constexpr int kStreamHeaderSize = 40;
inline constexpr int kStreamReservedSize = 40;
inline constexpr int kOverlayBlockSize = 80;
inline constexpr int kOverlayTextSize = 40;
inline constexpr int kOverlayFaceSize = 20;
inline constexpr int kCatalogTitleSize = 52;
inline constexpr int kWindowTitleSize = 24;
// Offset of the first frame record from the frame stream's start.
inline constexpr int kFirstRecordOffset = kStreamHeaderSize + kStreamReservedSize + kOverlayBlockSize;
// Bytes from a recording's end back to its key-frame index length field.
inline constexpr int kTailSize = kPlayerSettingsSize + kRecordingTrailerSize;      // 224
inline constexpr int kIndexLengthOffsetFromEnd = kTailSize + 4;                    // 228
inline constexpr int kClickLengthOffsetFromEnd = kTailSize + 8;                    // 232 (+ L1)
// The smallest possible recording: audio locator, an empty key-frame index, settings, trailer.
inline constexpr int kMinRecordingSize = kAudioLocatorSize + kIndexLengthOffsetFromEnd;

// Overlay text scrambling: byte i is XORed with (165 − 7 × i) mod 256.
constexpr uint8_t OverlayKeyByte(int i) { return static_cast<uint8_t>((165 - 7 * i) & 0xFF); }

// Password hash: 7919 + Σ byte[i] × (2 × i + 3), 32-bit wrap-around. The empty text is
// never hashed (the caller refuses it first).
constexpr int32_t PasswordHash(std::span<const uint8_t> text) {
    uint32_t hash = 7919;
    for (size_t i = 0; i < text.size() && text[i] != 0; ++i)
        hash += static_cast<uint32_t>(text[i]) * static_cast<uint32_t>(2 * i + 3);
    return static_cast<int32_t>(hash);
}

// The picture key: 21 bytes, zero-filled. Protected by key number: the number as printf
// "%d" text; protected by password: the password text (at most 20 characters).
inline constexpr int kPictureKeySize = 21;
inline constexpr int kMaxPasswordLength = 20;
using PictureKey = std::array<uint8_t, kPictureKeySize>;
inline PictureKey KeyNumberText(int32_t keyNumber) {
    PictureKey key{};
    char text[kPictureKeySize + 12] = {};
    std::snprintf(text, sizeof text, "%d", keyNumber);
    for (int i = 0; i < kPictureKeySize - 1 && text[i] != 0; ++i) key[i] = static_cast<uint8_t>(text[i]);
    return key;
}

// The scrambled region of protected pictures.
inline constexpr int kScrambleThreshold = 10240;  // pictures of at most this many bytes are plain
inline constexpr int kScrambleHeadOffset = 4;
inline constexpr int kScrambleRegionSize = 20;

// Palettes of the palette pictures, as 5-6-5 pixels.
constexpr uint16_t To565(int r, int g, int b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
// Standard: a 6 × 6 × 6 colour cube (levels × 51) for entries 0 … 215, then 40 greys.
constexpr uint16_t StandardPaletteEntry(int i) {
    if (i < 216) return To565(i / 36 * 51, (i / 6) % 6 * 51, i % 6 * 51);
    const int grey = (i - 216) * 255 / 39;
    return To565(grey, grey, grey);
}
// Alternate: 256 grey levels.
constexpr uint16_t AlternatePaletteEntry(int i) { return To565(i, i, i); }
inline constexpr int kAlternatePaletteSelector = 64;

// Command line keywords and the ready event.
inline constexpr std::string_view kSilentKeyword1 = "-mute";  // audio track before the frames
inline constexpr std::string_view kSilentKeyword2 = "nosnd";  // audio track after the frames
inline constexpr std::string_view kRangeKeyword = "framerange(";
inline constexpr std::string_view kReadyEventName = "recready";
inline constexpr std::string_view kReadySemaphoreName = "/recready";
inline constexpr std::string_view kDisplayFontFace = "Sans";

// Limits a reader holds every file to, so that no allocation is unbounded.
inline constexpr int32_t kMaxFrameDimension = 16384;
// A frame takes 4 bytes a pixel and a whole-frame picture as much again while it is drawn,
// whatever few bytes declared it: 16 Mi pixels (a 5120 x 2880 screen, two 3840 x 2160
// screens side by side) keep that to 128 MiB, where 64 Mi pixels let a file of a few KB
// cost over 512 MiB.
inline constexpr int64_t kMaxFramePixels = 16LL * 1024 * 1024;
inline constexpr int32_t kMaxFrameInterval = 60000;  // milliseconds
// One frame record, or one seek, paints at most this many times the frame's pixels: a
// record of many whole-frame tiles must not hold the player up. The latest tiles are kept
// (they are the ones that show); the earlier ones past the budget are left out.
inline constexpr int64_t kMaxPaintedFrames = 16;
// A text block (key-frame index, click list) larger than this is refused: far more than a
// recording of many hours needs, and it keeps what a hostile file can make the reader hold
// in proportion.
inline constexpr int32_t kMaxTextBlockBytes = 16 * 1024 * 1024;

}  // namespace recplay::format
