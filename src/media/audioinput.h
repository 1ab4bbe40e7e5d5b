#pragma once
// The samples of a media file's first audio track, decoded with libavcodec and resampled
// with libswresample to 16-bit interleaved PCM.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recplay {

// 16-bit interleaved PCM.
struct PcmSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // channels × frames
};

// The first audio track of path from `from` seconds to `to` seconds (to the end when to is
// absent; times from the file's start), as one or two channels at the track's rate when a
// Layer III track can have it, otherwise at 44100 Hz. Nothing when the file holds no audio
// track. Throws MediaError when it cannot be read or decoded.
std::optional<PcmSound> ReadSound(const std::string& path, double from, std::optional<double> to);

// The sample rates a Layer III track can have.
bool IsLayer3SampleRate(int rate);

}  // namespace recplay
