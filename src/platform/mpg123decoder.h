#pragma once
// A libmpg123 decoder fed whole MPEG audio frames one at a time, for the Layer III driver.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct mpg123_handle_struct;

namespace recplay {

// One libmpg123 stream: each frame it is given comes out at once as exactly its samples, and
// its state (the bit reservoir, the filter banks) runs on from frame to frame. Nothing is
// trimmed: no encoder delay or padding is taken off and an information frame (Xing, Info,
// LAME) is decoded as the frame it is, so that the first sample is the first sample of the
// first frame.
class Mpg123FrameDecoder {
public:
    // Null when libmpg123 cannot make a decoder.
    static std::unique_ptr<Mpg123FrameDecoder> Open();
    ~Mpg123FrameDecoder();
    Mpg123FrameDecoder(const Mpg123FrameDecoder&) = delete;
    Mpg123FrameDecoder& operator=(const Mpg123FrameDecoder&) = delete;

    // Forgets the state carried over from earlier frames.
    void Reset();
    // Decodes one whole frame into exactly sampleFrames frames of interleaved little-endian
    // 16-bit PCM with `channels` channels at out (sampleFrames × channels × 2 bytes): what the
    // decoder gives, cut to that length, and silence for whatever it does not give (a frame it
    // cannot decode gives silence). Mono becomes both channels; two channels become one by
    // their mean.
    void DecodeFrame(std::span<const uint8_t> frame, int32_t sampleFrames, int channels,
                     uint8_t* out);

private:
    Mpg123FrameDecoder() = default;
    // A new stream on a new handle; false when libmpg123 refuses.
    bool Start();
    // Writes up to `limit` sample frames of the bytes decoded at out; returns how many.
    int32_t Emit(size_t decodedBytes, int32_t limit, int channels, uint8_t* out) const;

    mpg123_handle_struct* handle_ = nullptr;
    int encoding_ = 0;  // what the decoder writes: 32-bit float, or 16-bit if it cannot
    long rate_ = 0;     // the output format of the frames being decoded
    int decodedChannels_ = 0;
    std::vector<uint8_t> decoded_;  // one frame of the decoder's output
};

}  // namespace recplay
