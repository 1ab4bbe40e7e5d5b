#pragma once
// Sound at another speed with its pitch kept: SoundTouch's time stretching between the
// audio decoder and the wave output.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "audio/soundthread.h"
#include "container/waveformat.h"

namespace soundtouch {
class SoundTouch;
}

namespace recplay {

// Changes the tempo of 8- or 16-bit PCM (one or two channels), the pitch kept.
class TempoStretch {
public:
    TempoStretch();
    ~TempoStretch();
    TempoStretch(const TempoStretch&) = delete;
    TempoStretch& operator=(const TempoStretch&) = delete;

    // Starts over for sound in format at tempo (2: twice as fast); what was held is dropped.
    // False for a format it does not take.
    bool Reset(const WaveFormat& format, double tempo);
    // Takes PCM in and gives what is ready of the stretched sound (some is held back for
    // the next call).
    std::vector<uint8_t> Process(std::span<const uint8_t> pcm);
    // The end of the sound: gives what is still held.
    std::vector<uint8_t> Flush();

private:
    std::vector<uint8_t> Receive();

    std::unique_ptr<soundtouch::SoundTouch> touch_;
    WaveFormat format_;
    std::vector<float> samples_;
};

// The decoded chunks at the playback speed: at the recorded pace (tempo 1) they pass as
// they are; at any other tempo they are time-stretched.
//
// Threads: Restart runs on the user-interface thread, DecodeNext on the sound thread; the
// settings Restart leaves are handed over under the object's own mutex.
class StretchedChunks : public ChunkSource {
public:
    explicit StretchedChunks(ChunkSource& source) : source_(source) {}

    // The next chunk starts a new stretch of sound (after a seek) in format at tempo.
    void Restart(const WaveFormat& format, double tempo);
    std::optional<std::vector<uint8_t>> DecodeNext() override;

private:
    ChunkSource& source_;
    std::mutex mutex_;
    std::optional<WaveFormat> pendingFormat_;  // set by Restart, taken by DecodeNext
    double pendingTempo_ = 1.0;
    // Sound thread only.
    TempoStretch stretch_;
    bool stretching_ = false;
    bool ended_ = false;
};

}  // namespace recplay
