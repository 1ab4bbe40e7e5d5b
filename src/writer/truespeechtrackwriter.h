#pragma once
// Audio tracks of kind 6: a TrueSpeech stream of 32-byte blocks.

#include <cstdint>
#include <span>
#include <vector>

#include "container/waveformat.h"

namespace recplay {

// The PCM that TrueSpeech decodes to: 8000 Hz, mono, 16 bits.
WaveFormat TrueSpeechPcmFormat();
// The first 18 bytes of the standard TrueSpeech record: 8000 Hz, mono, 1067 bytes per second,
// block align 32, one bit per sample, cbSize 32 (its codec-specific bytes are not stored).
WaveFormat TrueSpeechCodedFormat();

// Kind 6: the PCM record, the coded record, the data's size and the coded blocks as given.
// Throws std::invalid_argument unless blocks holds whole 32-byte blocks.
std::vector<uint8_t> WriteTrueSpeechTrack(std::span<const uint8_t> blocks);

}  // namespace recplay
