#pragma once
// The fixed structures at the end of a player file and at the start of a frame stream,
// decoded from their raw bytes.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "container/formatconstants.h"

namespace recplay {

enum class ProtectionMode : int32_t { None = 0, KeyNumber = 1, Password = 2 };

// Each structure reads itself from its bytes (FromBytes) and writes itself (ToBytes), so
// that the reader and the writer share one layout. Fields that the player does not read
// are written as zero.

// The 44 bytes that end every recording.
struct RecordingTrailer {
    std::array<uint8_t, format::kRecordingTrailerSize> raw{};
    int32_t keyNumber = 0;
    int32_t passwordHash = 0;
    int32_t originOffset = 0;

    static RecordingTrailer FromBytes(std::span<const uint8_t, format::kRecordingTrailerSize> bytes);
    // The trailer with the three fields and the recording signature.
    std::array<uint8_t, format::kRecordingTrailerSize> ToBytes() const;
    bool HasSignature() const;
};

// The 68 bytes that end a player file with several recordings.
struct CatalogTrailer {
    std::array<uint8_t, format::kCatalogTrailerSize> raw{};
    int32_t count = 0;
    int32_t keyNumber = 0;
    int32_t passwordHash = 0;

    static CatalogTrailer FromBytes(std::span<const uint8_t, format::kCatalogTrailerSize> bytes);
    // The trailer with the three fields and the catalog signature.
    std::array<uint8_t, format::kCatalogTrailerSize> ToBytes() const;
    bool HasSignature() const;
};

// One recording of the catalog: its title and where it lies in the player file.
struct CatalogEntry {
    std::string title;
    int32_t start = 0;
    int32_t end = 0;

    static CatalogEntry FromBytes(std::span<const uint8_t, format::kCatalogEntrySize> bytes);
    std::array<uint8_t, format::kCatalogEntrySize> ToBytes() const;
};

// The 180-byte player settings block; it stays raw so that the option commands can write
// back into it, with named offsets for the fields the player reads.
struct PlayerSettings {
    enum Offset : int {
        kBackgroundColor = 0,
        kMaximized = 4,
        kStoredPosition = 8,
        kStoredLeft = 12,
        kStoredTop = 16,
        kBorder = 20,
        kRepeatAtEnd = 24,
        kFitToWindow = 28,
        kCloseAtEnd = 32,
        kShowFrameCounter = 36,
        kFullScreen = 40,
        kPopupMenuAllowed = 44,
        kControlWindowAllowed = 48,
        kShowControlWindow = 52,
        kTitle = 56,
        kPictureCodingKind = 80,
        kAudioCodingKind = 84,
        kClickListPresent = 92,
        kDrawClickMarks = 96,
    };

    std::array<uint8_t, format::kPlayerSettingsSize> raw{};

    int32_t Get(Offset offset) const;
    void Set(Offset offset, int32_t value);
    // The window title, at most 23 characters.
    std::string Title() const;
    void SetTitle(std::string_view title);
    // The full-screen flag as the player uses it everywhere, 0 or 1: any non-zero value is
    // full screen, and so is a maximized window without border (full screen 0, border 0
    // and maximized exactly 1).
    void NormaliseFullScreen();
};

// The 40-byte frame stream header.
struct FrameStreamHeader {
    std::array<uint8_t, format::kStreamHeaderSize> raw{};
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameCount = 0;
    int32_t frameInterval = 0;
    int32_t cursorRecorded = 0;

    static FrameStreamHeader FromBytes(std::span<const uint8_t, format::kStreamHeaderSize> bytes);
    std::array<uint8_t, format::kStreamHeaderSize> ToBytes() const;
    bool HasCursor() const { return cursorRecorded == 1; }
};

// The overlay text block, unscrambled.
struct OverlayBlock {
    std::string text;  // empty: no overlay text
    int32_t x = 0;
    int32_t y = 0;
    int32_t fontSize = 0;
    std::string fontName;
    int32_t color = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    static OverlayBlock FromBytes(std::span<const uint8_t, format::kOverlayBlockSize> bytes);
    // The block with its text scrambled (at most 40 characters of text, 20 of face name).
    std::array<uint8_t, format::kOverlayBlockSize> ToBytes() const;
};

// XORs the 40 overlay text bytes with the overlay key (scrambling and unscrambling alike).
void ScrambleOverlayText(std::span<uint8_t, format::kOverlayTextSize> text);

// A fixed-width text field up to its first NUL, at most maxChars characters.
std::string FieldText(std::span<const uint8_t> field, size_t maxChars);

}  // namespace recplay
