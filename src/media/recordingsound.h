#pragma once
// The sound track of a recording decoded through the player's own audio decoder: piece by
// piece from a time on (as it is or into an output being written), or whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/audioinput.h"
#include "video/recordingopen.h"

namespace recplay {

class AudioTrackDecoder;
class VideoOutput;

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

// A recording's sound from a time on, handed to an output as far as its pictures (or its
// length) reach: a decoded chunk at a time, whatever the track's length.
class SoundFeed {
public:
    // false when the recording has no sound there (no track, a track that cannot be decoded,
    // or one that ends before fromMs).
    bool Open(const std::string& playerFile, const OpenedRecording& recording, int64_t fromMs);
    int SampleRate() const { return reader_.SampleRate(); }
    int Channels() const { return reader_.Channels(); }

    // Adds the sound up to ms after the start to output (less when the track ends sooner).
    void AddUntil(int64_t ms, VideoOutput& output);

private:
    RecordingSoundReader reader_;
    std::vector<int16_t> piece_;  // decoded, from used_ on not yet added
    size_t used_ = 0;
    int64_t done_ = 0;  // samples added
};

// The recording's whole sound as 16-bit PCM; nothing when it has no track or the track cannot
// be decoded.
std::optional<PcmSound> DecodeRecordingSound(const std::string& playerFile,
                                             const OpenedRecording& recording);

}  // namespace recplay
