#pragma once
// Audio tracks made as their samples come, for recordings written as they are made: the
// track's coded bytes go to a spill sink (a file, where the track must wait until the frames
// are written), and the few bytes that must stand in front of them are known at the end.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "container/waveformat.h"
#include "writer/bytesink.h"
#include "writer/codings.h"

namespace recplay {

class AudioTrackEncoder {
public:
    virtual ~AudioTrackEncoder() = default;
    // More samples in the track's PCM format (whole sample frames).
    virtual void Add(std::span<const uint8_t> pcm) = 0;
    // Ends the track: the bytes that stand in front of the spilled ones. The track is these,
    // then every byte of the spill sink. Nothing may be added after.
    virtual std::vector<uint8_t> Finish() = 0;
    // The audio coding kind of the player settings block.
    virtual int32_t Kind() const = 0;
    // The PCM bytes added so far.
    int64_t PcmBytes() const { return pcmBytes_; }

protected:
    int64_t pcmBytes_ = 0;
};

// The whole track of pcm from an encoder that spills into `spill`, a sink in memory.
std::vector<uint8_t> WholeTrack(AudioTrackEncoder& encoder, const MemorySink& spill,
                                std::span<const uint8_t> pcm);

// An encoder for 16-bit PCM of one or two channels in the given coding (not None): a Layer
// III track (kind 5) or a zlib-packed wave track (kind 2). Throws std::invalid_argument for
// another PCM shape.
std::unique_ptr<AudioTrackEncoder> MakeAudioTrackEncoder(SoundCoding coding,
                                                         const WaveFormat& pcmFormat,
                                                         ByteSink& spill);

}  // namespace recplay
