#pragma once
// A libavcodec audio decoder that turns each packet into an exact number of 16-bit PCM
// sample frames, for the codec drivers.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace recplay {

// One open libavcodec decoder; its state runs on from packet to packet.
class AvDecoder {
public:
    // The named decoder (e.g. "mp3float"), opened; channels and sampleRate are set before
    // opening when they are not 0. Null when it does not exist or does not open.
    static std::unique_ptr<AvDecoder> Open(const char* name, int channels, int sampleRate);
    ~AvDecoder();
    AvDecoder(const AvDecoder&) = delete;
    AvDecoder& operator=(const AvDecoder&) = delete;

    // Forgets the state carried over from earlier packets.
    void Flush();
    // Decodes one packet into exactly sampleFrames frames of interleaved little-endian 16-bit
    // PCM with `channels` channels at out (sampleFrames × channels × 2 bytes): what the decoder
    // gives, cut to that length, and silence for whatever it does not give (a damaged packet
    // gives silence). Mono becomes both channels; two channels become one by their mean.
    void DecodeExactly(std::span<const uint8_t> packet, int32_t sampleFrames, int channels,
                       uint8_t* out);

private:
    AvDecoder() = default;
    // Writes up to `limit` sample frames of the decoded frame at out; returns how many.
    int32_t Emit(int32_t limit, int channels, uint8_t* out);

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::vector<uint8_t> input_;  // the packet's bytes with libavcodec's zeroed padding
};

}  // namespace recplay
