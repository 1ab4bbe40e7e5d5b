#pragma once
// Encoding PCM to MPEG Layer III frames with libavcodec's libmp3lame encoder.

#include <cstdint>
#include <span>
#include <vector>

#include "container/waveformat.h"

namespace recplay {

// The Layer III frames of 16-bit PCM (one or two channels, interleaved) encoded at a fixed
// bit rate, one frame per entry. The encoder adds its delay in front and pads the end, so the
// frames decode to more samples than pcm holds. Throws std::invalid_argument for another PCM
// shape and std::runtime_error when the encoder fails.
std::vector<std::vector<uint8_t>> EncodeLayer3Frames(const WaveFormat& pcmFormat,
                                                     std::span<const uint8_t> pcm, int32_t bitRate);

// The bit rate the writers choose: 64 kbit/s per channel from 32000 samples per second up,
// 32 kbit/s from 16000 up, 16 kbit/s below.
int32_t DefaultLayer3BitRate(const WaveFormat& pcmFormat);

}  // namespace recplay
