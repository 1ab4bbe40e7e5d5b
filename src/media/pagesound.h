#pragma once
// The share page's sound: PCM coded as Opus in a WebM file, which every current browser's
// audio element plays and seeks in (WebM's cue index makes the seeks exact and quick).

#include <cstdint>
#include <vector>

namespace recplay {

class SoundFeed;

inline constexpr const char* kPageSoundType = "audio/webm; codecs=\"opus\"";

// The WebM file of lengthMs of the sound an opened feed gives (less when the track ends
// sooner), coded a decoded chunk at a time; empty when lengthMs is not positive. Throws
// MediaError when the file cannot be made.
std::vector<uint8_t> EncodePageSound(SoundFeed& sound, int64_t lengthMs);

}  // namespace recplay
