#pragma once
// Audio tracks of kind 5: MPEG Layer III frames grouped into blocks, with the table of block
// offsets.
//
// Grouping: block 0 holds framesPerBlock frames and every later block framesPerBlock + 1, so
// that, with a decoder that gives exactly the samples of the frames it is given, block 0 yields
// framesPerBlock × S samples and every later block (framesPerBlock + 1) × S, S being the
// frame's samples. framesPerBlock is the fewest frames that hold one second, so no block is
// shorter than a second.

#include <cstdint>
#include <span>
#include <vector>

#include "container/waveformat.h"

namespace recplay {

// The fewest frames of samplesPerFrame samples that hold a second at sampleRate.
int32_t Layer3FramesPerBlock(uint32_t sampleRate, int32_t samplesPerFrame);

// Lays out the track: the PCM and the coded record (18 bytes each), framesPerBlock, the block
// count N, N + 1 block offsets from the first byte of the block data (entry N the data's size),
// the data's size and the frames, grouped as above (the last block may hold fewer).
// Throws std::invalid_argument when there is no frame or framesPerBlock is below 1.
std::vector<uint8_t> LayOutLayer3Track(const WaveFormat& pcmFormat, const WaveFormat& codedFormat,
                                       int32_t framesPerBlock,
                                       const std::vector<std::vector<uint8_t>>& frames);

// Kind 5 from 16-bit PCM (one or two channels): encoded with libmp3lame at bitRate (0: the
// default rate), the end padded with silence so that the last block is full too. The coded
// record carries the stream's channels and rate, bitRate / 8 bytes per second, block align 1,
// cbSize 12. Throws std::invalid_argument for empty or other PCM.
std::vector<uint8_t> WriteLayer3Track(const WaveFormat& pcmFormat, std::span<const uint8_t> pcm,
                                      int32_t bitRate = 0);

}  // namespace recplay
