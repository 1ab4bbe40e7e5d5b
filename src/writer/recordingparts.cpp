/*
 * Builds the parts that surround a recording's frames and audio: the audio locator, the head of
 * the frame stream, and the tail. The tail holds the click list, key-frame index, player settings
 * and trailer. Offsets count from the origin offset, and CheckRecordingFits makes sure the whole
 * file stays within int32 offsets.
 */
#include "writer/recordingparts.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "container/formatconstants.h"
#include "container/structures.h"
#include "writer/byteappend.h"
#include "writer/recordingwriter.h"

namespace recplay {

namespace {

// Placeholder lines of a click mark that the player does not read.
constexpr int kUnreadClickLines = 4;

std::span<const uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Each number is written as decimal text ending in CR LF.
void PutLine(std::string& text, int64_t number) {
    text += std::to_string(number) + "\r\n";
}

// The text comes first and its int32 byte length after it, so the length sits at the block's end.
void AppendTextBlock(std::vector<uint8_t>& out, const std::string& text, const char* what) {
    // Text over the limit throws std::length_error instead of writing a block the player would not
    // read.
    if (text.size() > static_cast<size_t>(format::kMaxTextBlockBytes))
        throw std::length_error(std::string("the recording's ") + what +
                                " would pass the 16 MiB the player reads");
    AppendBytes(out, Bytes(text));
    AppendInt32(out, static_cast<int32_t>(text.size()));
}

}  // namespace

int32_t AudioLocator(AudioPlacement placement, int32_t originOffset, int64_t audioBytes,
                     int64_t frameStreamBytes) {
    switch (placement) {
        case AudioPlacement::None:
            return 0;
        case AudioPlacement::BeforeFrames:
            // With the audio before the frames, the locator is the positive offset of the frame
            // stream, past the locator field and the audio. Origin 1000 and 500 audio bytes give
            // 1500 plus the locator size.
            return static_cast<int32_t>(originOffset + format::kAudioLocatorSize + audioBytes);
        case AudioPlacement::AfterFrames:
            // With the audio after the frames, the locator is the negated offset of the audio,
            // past the locator field and the frame stream. The sign alone tells the two placements
            // apart.
            return -static_cast<int32_t>(originOffset + format::kAudioLocatorSize +
                                         frameStreamBytes);
    }
    // Reached only for a value outside the listed placements.
    return 0;
}

std::vector<uint8_t> FrameStreamHead(const RecordingOptions& o, int32_t frameCount) {
    FrameStreamHeader header;
    header.width = o.width;
    header.height = o.height;
    header.frameCount = frameCount;
    header.frameInterval = o.frameInterval;
    header.cursorRecorded = o.cursorRecorded ? 1 : 0;
    std::vector<uint8_t> out;
    out.reserve(format::kFirstRecordOffset);
    AppendBytes(out, header.ToBytes());
    // Zero-filled reserved bytes sit between the header and the overlay.
    out.insert(out.end(), format::kStreamReservedSize, 0);
    AppendBytes(out, o.overlay.ToBytes());
    return out;
}

std::vector<uint8_t> RecordingEnd(const RecordingOptions& o, const Protection& protection,
                                  const std::vector<KeyFrame>& keyFrames,
                                  const std::vector<ClickMark>& clicks, int32_t audioKind,
                                  int32_t originOffset) {
    std::vector<uint8_t> out;
    // The click list is written only when there are clicks, and the settings flag below records
    // whether it is present.
    if (!clicks.empty()) {
        std::string text;
        for (const ClickMark& c : clicks) {
            PutLine(text, c.frame);
            PutLine(text, c.x);
            PutLine(text, c.y);
            // Each mark takes eight lines: frame, x, y, kind and four zeros.
            text += c.kind + "\r\n";
            for (int i = 0; i < kUnreadClickLines; ++i) text += "0\r\n";
        }
        AppendTextBlock(out, text, "click list");
    }
    std::string index;
    for (const KeyFrame& k : keyFrames) {
        PutLine(index, k.frame);
        PutLine(index, k.offset);
    }
    // The key-frame index is always written; with no key frames it is just a zero length.
    AppendTextBlock(out, index, "key-frame index");

    PlayerSettings settings = o.settings;
    settings.Set(PlayerSettings::kPictureCodingKind, RecordingCodingKind(o.picture.coding));
    settings.Set(PlayerSettings::kClickListPresent, clicks.empty() ? 0 : 1);
    settings.Set(PlayerSettings::kAudioCodingKind, audioKind);
    AppendBytes(out, settings.raw);

    RecordingTrailer trailer;
    // Only the field of the active mode is set; the other keeps the trailer's default.
    if (protection.mode == ProtectionMode::KeyNumber) trailer.keyNumber = o.keyNumber;
    if (protection.mode == ProtectionMode::Password)
        trailer.passwordHash = format::PasswordHash(Bytes(o.password));
    trailer.originOffset = originOffset;
    AppendBytes(out, trailer.ToBytes());
    return out;
}

void CheckRecordingFits(int64_t originOffset, int64_t totalBytes) {
    // The limit is subtracted from the maximum instead of adding originOffset to totalBytes, so
    // the check itself cannot overflow.
    if (originOffset < 0 || totalBytes > std::numeric_limits<int32_t>::max() - originOffset)
        throw std::length_error(
            "the player file would pass 2 GiB, the most its offsets address");
}

}  // namespace recplay
