#pragma once
// Encoding PCM to MPEG Layer III frames with libavcodec's libmp3lame encoder, as the samples
// come.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "container/waveformat.h"

namespace recplay {

// Encodes 16-bit PCM (one or two channels, interleaved) at a fixed bit rate, handing out
// whole Layer III frames one at a time. The encoder adds its delay in front and pads the end,
// so the frames decode to more samples than were given. Throws std::invalid_argument for
// another PCM shape and std::runtime_error when the encoder fails.
class Layer3Encoder {
public:
    using FrameSink = std::function<void(std::span<const uint8_t> frame)>;

    Layer3Encoder(const WaveFormat& pcmFormat, int32_t bitRate, FrameSink frames);
    ~Layer3Encoder();
    Layer3Encoder(const Layer3Encoder&) = delete;
    Layer3Encoder& operator=(const Layer3Encoder&) = delete;

    // More samples (whole sample frames of the PCM format); the frames they complete go out.
    void Add(std::span<const uint8_t> pcm);
    // The samples held back and the encoder's end go out as frames; nothing may follow.
    void Finish();
    // Samples per channel of each frame: 1152 (MPEG-1 rates) or 576.
    int32_t SamplesPerFrame() const;
    // Samples per channel that the frames decode to in front of the first sample given: the
    // encoder's delay and the decoder's.
    int32_t DelaySamples() const;

private:
    void EncodeHeld(size_t samples);
    void Drain();

    struct State;
    std::unique_ptr<State> s_;
};

// The frames of all of pcm, one per entry.
std::vector<std::vector<uint8_t>> EncodeLayer3Frames(const WaveFormat& pcmFormat,
                                                     std::span<const uint8_t> pcm, int32_t bitRate);

// The bit rate the writers choose: 64 kbit/s per channel from 32000 samples per second up,
// 32 kbit/s from 16000 up, 16 kbit/s below.
int32_t DefaultLayer3BitRate(const WaveFormat& pcmFormat);

}  // namespace recplay
