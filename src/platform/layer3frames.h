#pragma once
// MPEG audio Layer III frame headers: what a frame is, and where the whole frames of a
// byte run lie.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace recplay {

// The sample rates of MPEG-1, MPEG-2 and MPEG-2.5 Layer III, lowest first.
inline constexpr std::array<int32_t, 9> kLayer3SampleRates = {8000,  11025, 12000, 16000, 22050,
                                                              24000, 32000, 44100, 48000};
inline bool IsLayer3SampleRate(int64_t rate) {
    return std::find(kLayer3SampleRates.begin(), kLayer3SampleRates.end(), rate) !=
           kLayer3SampleRates.end();
}

// One Layer III frame header (MPEG-1, MPEG-2 or MPEG-2.5), read from its four bytes.
struct Layer3Header {
    int32_t sampleRate = 0;
    int32_t bitRate = 0;          // bits per second
    int32_t channels = 0;         // 1 (mono) or 2
    int32_t samplesPerFrame = 0;  // 1152 (MPEG-1) or 576
    int32_t frameBytes = 0;       // the whole frame, header included

    // The header at the start of bytes; none when they do not begin a Layer III frame of a
    // fixed bit rate (free format is not read).
    static std::optional<Layer3Header> Read(std::span<const uint8_t> bytes);
};

// A whole frame of a byte run.
struct Layer3Frame {
    uint32_t offset = 0;
    Layer3Header header;
};

// The whole frames of bytes in order: a run of bytes that begins no frame is skipped byte by
// byte until a header is found, and a frame that does not end within bytes is not listed.
std::vector<Layer3Frame> FindLayer3Frames(std::span<const uint8_t> bytes);

}  // namespace recplay
