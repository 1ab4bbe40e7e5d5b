/*
 * Reads Layer III frame headers and finds the whole frames in a byte run. Read checks the sync
 * bits and fields of four header bytes. From the tables it derives the sample rate, bit rate,
 * channel count, samples per frame and frame length. FindLayer3Frames slides forward a byte at a
 * time until a header reads, then jumps by that frame's length.
 */
#include "platform/layer3frames.h"

namespace recplay {

namespace {

// Kilobits per second by bit rate index 1 … 14.
constexpr int32_t kMpeg1Rates[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                     112, 128, 160, 192, 224, 256, 320};
// These are the MPEG-2 and MPEG-2.5 rates. Index 0 means free format and is rejected before
// lookup.
constexpr int32_t kMpeg2Rates[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
// Samples per second by sample rate index 0 … 2, for MPEG-1; MPEG-2 halves them, MPEG-2.5
// quarters them.
constexpr int32_t kMpeg1SampleRates[3] = {44100, 48000, 32000};

}  // namespace

std::optional<Layer3Header> Layer3Header::Read(std::span<const uint8_t> bytes) {
    // The eleven sync bits: all of the first byte and the top three bits of the second.
    if (bytes.size() < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version = (bytes[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    const int layer = (bytes[1] >> 1) & 3;    // 1 Layer III
    const int rateIndex = bytes[2] >> 4;
    const int sampleRateIndex = (bytes[2] >> 2) & 3;
    // Index 15 and sample rate index 3 are reserved, and index 0 is free format, whose length
    // cannot be computed here.
    if (version == 1 || layer != 1 || rateIndex == 0 || rateIndex == 15 || sampleRateIndex == 3)
        return std::nullopt;
    const bool mpeg1 = version == 3;
    Layer3Header h;
    // For example, index 0 in MPEG-2.5 gives 44100 >> 2 = 11025.
    h.sampleRate = kMpeg1SampleRates[sampleRateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    h.bitRate = (mpeg1 ? kMpeg1Rates : kMpeg2Rates)[rateIndex] * 1000;
    // Channel mode 3 is single channel; the other modes carry two channels.
    h.channels = (bytes[3] >> 6) == 3 ? 1 : 2;
    h.samplesPerFrame = mpeg1 ? 1152 : 576;
    const int32_t padding = (bytes[2] >> 1) & 1;
    // For example, MPEG-1 at 128000 and 44100 gives 1152 / 8 * 128000 / 44100 = 417 bytes, plus
    // one padding byte when the bit is set.
    h.frameBytes = h.samplesPerFrame / 8 * h.bitRate / h.sampleRate + padding;
    return h;
}

std::vector<Layer3Frame> FindLayer3Frames(std::span<const uint8_t> bytes) {
    std::vector<Layer3Frame> frames;
    size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const std::optional<Layer3Header> h = Layer3Header::Read(bytes.subspan(at));
        if (!h) {
            ++at;
            continue;
        }
        // A frame that runs past the end ends the scan, so the bytes after it are not searched.
        if (static_cast<size_t>(h->frameBytes) > bytes.size() - at) break;
        frames.push_back({static_cast<uint32_t>(at), *h});
        at += h->frameBytes;
    }
    return frames;
}

}  // namespace recplay
