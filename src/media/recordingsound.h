#pragma once
// The sound track of a recording decoded through the player's own audio decoder: piece by
// piece from a time on, or whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/audioinput.h"
#include "video/recordingopen.h"

namespace recplay {

class AudioTrackDecoder;

// Reads a recording's sound from a time on, one decoded chunk (about 30 seconds, or one or two
// Layer III blocks) at a time, as the player does when it plays from there: memory stays that
// of a chunk whatever the track's length.
class RecordingSoundReader {
public:
    RecordingSoundReader();
    ~RecordingSoundReader();
    RecordingSoundReader(const RecordingSoundReader&) = delete;
    RecordingSoundReader& operator=(const RecordingSoundReader&) = delete;

    // Opens the recording's track and places it at fromMs; false when the recording has no
    // track or it cannot be decoded.
    bool Open(const std::string& playerFile, const OpenedRecording& recording, int64_t fromMs);
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }
    // The next samples as 16-bit interleaved PCM, whole sample frames (8-bit tracks are
    // widened; a chunk may hold none); nothing at the end of the track.
    std::optional<std::vector<int16_t>> Next();

private:
    std::unique_ptr<AudioTrackDecoder> decoder_;
    int sampleRate_ = 0, channels_ = 0, bitsPerSample_ = 0;
    std::vector<uint8_t> carry_;  // the bytes of a sample frame split between two chunks
};

// The recording's whole sound as 16-bit PCM; nothing when it has no track or the track cannot
// be decoded.
std::optional<PcmSound> DecodeRecordingSound(const std::string& playerFile,
                                             const OpenedRecording& recording);

}  // namespace recplay
