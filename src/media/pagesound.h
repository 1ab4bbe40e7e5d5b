#pragma once
// The share page's sound: PCM coded as Opus in a WebM file, which every current browser's
// audio element plays and seeks in (WebM's cue index makes the seeks exact and quick).

#include <cstdint>
#include <span>
#include <vector>

namespace recplay {

inline constexpr const char* kPageSoundType = "audio/webm; codecs=\"opus\"";

// The WebM file of 16-bit interleaved PCM; throws MediaError when it cannot be made.
std::vector<uint8_t> EncodePageSound(std::span<const int16_t> interleaved, int sampleRate,
                                     int channels);

}  // namespace recplay
