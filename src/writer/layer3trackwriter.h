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
#include <optional>
#include <span>
#include <vector>

#include "container/waveformat.h"
#include "writer/audiotrackencoder.h"
#include "writer/layer3encoder.h"

namespace recplay {

// The fewest frames of samplesPerFrame samples that hold a second at sampleRate.
int32_t Layer3FramesPerBlock(uint32_t sampleRate, int32_t samplesPerFrame);

// The block offset table of frames as they come, grouped as above.
class Layer3BlockTable {
public:
    explicit Layer3BlockTable(int32_t framesPerBlock);
    // The next frame, of frameBytes bytes.
    void AddFrame(int32_t frameBytes);
    int64_t Frames() const { return frames_; }
    // The frames the fewest full blocks that hold every frame so far have.
    int64_t FullBlocksFrames() const;
    // What stands in front of the block data: the PCM and the coded record (18 bytes each),
    // framesPerBlock, the block count N, N + 1 block offsets (entry N the data's size) and the
    // data's size.
    std::vector<uint8_t> Head(const WaveFormat& pcmFormat, const WaveFormat& codedFormat) const;

private:
    int32_t framesPerBlock_;
    int64_t frames_ = 0;
    int64_t dataBytes_ = 0;
    std::vector<int32_t> offsets_;
};

// A frame with the header of `like` (no padding slot, no check sum) whose side information
// and main data are all zero: every decoder makes silence of it, whatever came before, since
// it takes nothing from the bit reservoir. Throws std::invalid_argument when like does not
// begin with a Layer III frame header.
std::vector<uint8_t> SilentLayer3FrameLike(std::span<const uint8_t> like);

// The coded record of a track of frames at bitRate made from pcmFormat: tag 0x0055, the
// stream's channels and rate, bitRate / 8 bytes per second, block align 1, cbSize 12.
WaveFormat Layer3CodedFormat(const WaveFormat& pcmFormat, int32_t bitRate);

// Lays out the track from its frames (the last block may hold fewer). Throws
// std::invalid_argument when there is no frame or framesPerBlock is below 1.
std::vector<uint8_t> LayOutLayer3Track(const WaveFormat& pcmFormat, const WaveFormat& codedFormat,
                                       int32_t framesPerBlock,
                                       const std::vector<std::vector<uint8_t>>& frames);

// Kind 5 made as the samples come: encoded with libmp3lame at bitRate (0: the default rate),
// the frames spilled as they are made, and at the end frames of silence added until the last
// block is full. The frames decode to the encoder's delay (Layer3Encoder::DelaySamples) in
// front of the samples, so as many of the first samples given are left out: every later
// sample decodes at its own time. The coded record carries the stream's channels and rate, bitRate / 8 bytes
// per second, block align 1, cbSize 12. The spill holds the block data: whole Layer III frames
// back to back. Finish throws std::invalid_argument when no sample came.
class Layer3TrackEncoder : public AudioTrackEncoder {
public:
    Layer3TrackEncoder(const WaveFormat& pcmFormat, ByteSink& spill, int32_t bitRate = 0);
    void Add(std::span<const uint8_t> pcm) override;
    std::vector<uint8_t> Finish() override;
    int32_t Kind() const override;

private:
    void AddFrame(std::span<const uint8_t> frame);

    WaveFormat pcmFormat_;
    int32_t bitRate_;
    ByteSink& spill_;
    std::optional<Layer3BlockTable> blocks_;  // from the first frame on
    std::optional<std::vector<uint8_t>> silence_;  // a frame that decodes to silence
    Layer3Encoder encoder_;
    size_t delayBytesLeft_;  // of the first samples, those still to leave out
    bool encoded_ = false;   // a sample went to the encoder
};

// The whole track from all of pcm (16-bit, one or two channels). Throws
// std::invalid_argument for empty or other PCM.
std::vector<uint8_t> WriteLayer3Track(const WaveFormat& pcmFormat, std::span<const uint8_t> pcm,
                                      int32_t bitRate = 0);

}  // namespace recplay
