#pragma once
// The share page's sound: PCM coded as Opus in a WebM file, which every current browser's
// audio element plays and seeks in (WebM's cue index makes the seeks exact and quick).

#include <cstdint>
#include <vector>

namespace recplay {

class RecordingSoundReader;

inline constexpr const char* kPageSoundType = "audio/webm; codecs=\"opus\"";

// The WebM file of lengthMs of the sound an opened reader gives (less when the track ends
// sooner), coded a decoded chunk at a time; empty when it gives none. Throws MediaError when
// the file cannot be made.
std::vector<uint8_t> EncodePageSound(RecordingSoundReader& sound, int64_t lengthMs);

}  // namespace recplay
