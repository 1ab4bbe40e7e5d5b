#pragma once
// The audio track reader and decoder: opens the current recording's sound track on a file
// stream of its own and, on request, decodes the next chunk of PCM from a pending seek time
// or from where the previous chunk ended.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audiotrack.h"
#include "container/waveformat.h"

namespace recplay {

class CodecManager;

// PCM bytes in the decoder's output format; ownership passes to whoever takes it.
using AudioChunk = std::vector<uint8_t>;

// Reads and decodes the sound track of the current recording.
class AudioTrackDecoder {
public:
    explicit AudioTrackDecoder(CodecManager& codecs);
    ~AudioTrackDecoder();
    AudioTrackDecoder(const AudioTrackDecoder&) = delete;
    AudioTrackDecoder& operator=(const AudioTrackDecoder&) = delete;

    // UI thread. Closes any previous track and opens the track of this coding kind that lies
    // in [trackPos, trackEnd) of the player file; true when it can be decoded. The first
    // DecodeNext starts at time 0 unless SetSeekMs says otherwise. A false result leaves the
    // track unusable (DecodeNext gives nothing) until the next OpenTrack.
    bool OpenTrack(const std::string& fileName, int32_t kind, int64_t trackPos, int64_t trackEnd);
    // UI thread. The time in milliseconds the next DecodeNext starts at; negative: none.
    void SetSeekMs(int64_t ms);
    // Sound thread. The next chunk: about 30 seconds (kinds 1, 2, 6) or one or two blocks
    // (kind 5). Nothing at the end of the track, on any error, or with no track open; a chunk
    // may be empty when the codec yields nothing.
    std::optional<AudioChunk> DecodeNext();
    // UI thread. Releases the stream, tables and codecs; waits for a DecodeNext under way.
    void CloseTrack();

    // The PCM format of the chunks (zeroed when no track is open).
    WaveFormat OutputFormat() const;
    int32_t Kind() const;

private:
    // Everything an open track holds: its stream, tables, formats, codecs and position.
    class Track;

    CodecManager& codecs_;
    // Held by every operation on the track: CloseTrack waits for a DecodeNext under way. A
    // track is opened without it (the codec wrappers may show messages meanwhile) and put
    // in place under it.
    mutable std::mutex mutex_;
    std::unique_ptr<Track> track_;  // null when no track is open
    bool usable_ = false;           // the last OpenTrack succeeded
    int32_t kind_ = 0;
};

}  // namespace recplay
