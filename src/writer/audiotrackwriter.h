#pragma once
// Audio tracks of the two wave kinds, made from PCM samples: kind 1 (one wave file) and
// kind 2 (the wave file in zlib-packed pieces of 100000 bytes).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "container/waveformat.h"
#include "writer/audiotrackencoder.h"

namespace recplay {

// The canonical 44-byte RIFF WAVE header of a wave file with pcmBytes of samples in format
// (its 16-byte format chunk is the record without cbSize).
std::array<uint8_t, 44> WaveFileHeader(const WaveFormat& format, uint32_t pcmBytes);

// Kind 1: the wave file's length, then the wave file (header and samples). Throws
// std::length_error when the wave file would not fit a 32-bit length.
std::vector<uint8_t> WriteWaveTrack(const WaveFormat& format, std::span<const uint8_t> pcm);

// Kind 2: the block count, then for every 100000-byte piece of the wave file its packed
// length and one zlib stream (libdeflate level 1 … 12).
std::vector<uint8_t> WritePackedWaveTrack(const WaveFormat& format, std::span<const uint8_t> pcm,
                                          int level = 6);

// Kind 2 made as the samples come: every piece after the first is packed and spilled as soon
// as it is full; the first piece, which holds the wave file's header and so its length, is
// kept (100000 bytes at most) and packed at the end, in front of the spilled ones with the
// block count.
class PackedWaveTrackEncoder : public AudioTrackEncoder {
public:
    PackedWaveTrackEncoder(const WaveFormat& format, ByteSink& spill, int level = 6);
    void Add(std::span<const uint8_t> pcm) override;
    std::vector<uint8_t> Finish() override;
    int32_t Kind() const override;

private:
    void SpillPiece(std::span<const uint8_t> piece);

    WaveFormat format_;
    ByteSink& spill_;
    int level_;
    std::vector<uint8_t> first_;  // the first piece's samples (after the header)
    std::vector<uint8_t> piece_;  // the piece being filled
    int32_t spilledPieces_ = 0;
};

}  // namespace recplay
