/*
 * Reads one catalog entry's tail, text blocks, audio locator and frame stream start in that order,
 * each later read using positions found by the earlier ones, and returns the first error met. It
 * then checks the picture coding kind, parses the key frame index and fills a RecordingState with
 * a black RGB32 frame picture of the stream's size.
 */
#include "recordingopen.h"

#include <algorithm>

#include "platform/stream.h"

namespace recplay {

Protection MakeProtection(const PlayerFileLayout& layout, std::string_view password) {
    Protection p;
    p.mode = layout.protectionMode;
    if (p.mode == ProtectionMode::KeyNumber) p.keyNumber = layout.protectionValue;
    if (p.mode == ProtectionMode::Password)
        std::copy_n(password.begin(), std::min<size_t>(password.size(), format::kMaxPasswordLength), p.password.begin());
    return p;
}

Result<OpenedRecording> OpenRecording(Stream& playerStream, const CatalogEntry& entry, const Protection& protection) {
    auto tail = ReadRecordingTail(playerStream, entry.start, entry.end);
    if (!tail) return tail.error();
    auto blocks = ReadTextBlocks(playerStream, entry.start, entry.end, tail->settings);
    if (!blocks) return blocks.error();
    auto audio = ReadAudioLocator(playerStream, entry.start, blocks->firstTextByte, tail->trailer.originOffset);
    if (!audio) return audio.error();
    auto start = ReadFrameStreamStart(playerStream, audio->frameStreamStart, audio->frameStreamLimit);
    if (!start) return start.error();
    const int32_t kind = tail->settings.Get(PlayerSettings::kPictureCodingKind);
    // Kinds 0 to 3 are the codings the picture decoder takes (0 JPEG, 1 to 3 bitmap).
    if (kind < 0 || kind > 3)
        return Unsupported(Structure::PlayerSettings, "picture coding kind " + std::to_string(kind) + " is not 0 to 3");
    // The index is checked against the frame count and the frame stream's byte length, limit minus
    // start.
    auto index = ParseKeyFrameIndex(blocks->keyFrameIndex, start->header.frameCount,
                                    audio->frameStreamLimit - audio->frameStreamStart);
    if (!index) return index.error();

    OpenedRecording opened;
    opened.trailer = tail->trailer;
    opened.audio = *audio;
    RecordingState& s = opened.state;
    s.frameStreamStart = audio->frameStreamStart;
    s.frameStreamLimit = audio->frameStreamLimit;
    s.streamHeader = start->header;
    s.playerSettings = tail->settings;
    s.keyFrameIndex = std::move(*index);
    s.clicks = ClickTable::Parse(blocks->clickList);
    s.overlay = start->overlay;
    s.protection = protection;
    s.frameBitmap = QImage(s.streamHeader.width, s.streamHeader.height, QImage::Format_RGB32);
    if (s.frameBitmap.isNull()) return Unsupported(Structure::FrameStreamHeader, "no memory for a picture of the frame size");
    // A new QImage's pixels are uninitialized, so black gives the picture defined content before
    // any frame is drawn.
    s.frameBitmap.fill(Qt::black);
    return opened;
}

}  // namespace recplay
