#pragma once
// The reader services of the player file's end structures: where the recordings are, a
// recording's tail and text blocks, its audio locator, and the fixed start of its frame
// stream. Every offset, length and count is checked against the file before it is used;
// a failed check gives an error that names the bad structure.

#include <cstdint>
#include <optional>
#include <vector>

#include <string>

#include "container/keyframeindex.h"
#include "container/result.h"
#include "container/structures.h"

namespace recplay {

class Stream;

// What locating the recordings finds.
struct PlayerFileLayout {
    int32_t catalogMode = 0;  // 0 one recording, 1 several
    CatalogTrailer catalogTrailer;
    RecordingTrailer recordingTrailer;  // of a single-recording file
    std::vector<CatalogEntry> catalog;  // one entry per recording
    ProtectionMode protectionMode = ProtectionMode::None;
    int32_t protectionValue = 0;  // key number or password hash
};

// The recording trailer and the settings block at a recording's end.
struct RecordingTail {
    RecordingTrailer trailer;
    PlayerSettings settings;  // full-screen flag normalised
};

// The texts of the key-frame index and, when flagged, the click list, each at most
// format::kMaxTextBlockBytes long.
struct RecordingTextBlocks {
    std::string keyFrameIndex;
    std::string clickList;  // empty unless the click list flag is exactly 1
    int64_t firstTextByte = 0;  // where the text blocks begin: nothing of the streams lies past it
};

// Where the audio track and the frame stream start.
struct AudioLocation {
    int32_t locator = 0;
    std::optional<int64_t> audioStart;  // none: no audio track
    int64_t frameStreamStart = 0;
    int64_t frameStreamLimit = 0;  // the frame stream lies in [frameStreamStart, frameStreamLimit)
    int64_t audioLimit = 0;        // the audio track lies in [audioStart, audioLimit)
};

// The fixed blocks at the frame stream's start.
struct FrameStreamStart {
    FrameStreamHeader header;
    OverlayBlock overlay;
};

// Finds the recordings from the last bytes of the player file.
Result<PlayerFileLayout> LocateRecordings(Stream& file);

// Reads the trailer and the settings block of the recording [start, end).
Result<RecordingTail> ReadRecordingTail(Stream& file, int64_t start, int64_t end);

// Reads the text blocks of the recording [start, end).
Result<RecordingTextBlocks> ReadTextBlocks(Stream& file, int64_t start, int64_t end,
                                           const PlayerSettings& settings);

// Reads the audio locator at start and places the audio track and the frame stream; both
// must lie between the locator and limit (the first byte of the text blocks).
Result<AudioLocation> ReadAudioLocator(Stream& file, int64_t start, int64_t limit, int32_t originOffset);

// Reads the frame stream header and the overlay text block at frameStreamStart and checks
// the header against the sane limits and the bytes up to limit. The stream is left at the
// first frame record.
Result<FrameStreamStart> ReadFrameStreamStart(Stream& file, int64_t frameStreamStart, int64_t limit);

// The protection mode a trailer's two fields give: the key number wins over the password.
ProtectionMode ProtectionFor(int32_t keyNumber, int32_t passwordHash);

}  // namespace recplay
