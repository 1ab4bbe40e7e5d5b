#pragma once
// Sound from the sound server through libpulse (PulseAudio, or PipeWire's pulse server): the
// default input, a named source, or the monitor of an output ("what you hear"). Every
// capture source records its sound through this one piece.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capturesource.h"
#include "container/result.h"

namespace recplay {

// One source of the sound server.
struct SoundSourceInfo {
    std::string name;         // what --sound takes
    std::string description;  // the server's words for it
    bool monitor = false;     // the monitor of an output: what that output plays
    bool isDefault = false;   // the default input
};

// The name that stands for the monitor of the default output.
inline constexpr const char* kDefaultOutputMonitor = "@DEFAULT_MONITOR@";

// The server's sources; an error when no server answers.
Result<std::vector<SoundSourceInfo>> ListSoundSources();

// Signed 16-bit samples, channels interleaved.
struct SoundFormat {
    int32_t rate = 0;
    int32_t channels = 0;  // 1 or 2
};

// Sound as it was captured.
struct SoundChunk {
    CaptureClock::time_point time;  // when its first sample was taken
    std::vector<int16_t> samples;   // whole sample frames, interleaved
};

// A recording stream from one source; libpulse runs it on a thread of its own and the
// chunks wait under a lock until Take() takes them.
class SoundCapture {
public:
    // Connects to the server and starts recording from `source` (empty: the default input)
    // at its own rate, in one or two channels. An error when no server answers or it has no
    // such source.
    static Result<std::unique_ptr<SoundCapture>> Open(const std::string& source);
    virtual ~SoundCapture() = default;

    virtual SoundFormat Format() const = 0;
    // The source's name and the server's words for it.
    virtual SoundSourceInfo Source() const = 0;
    // The chunks that arrived since the previous call, oldest first.
    virtual std::vector<SoundChunk> Take() = 0;
    // An error once the stream has failed or the server has gone away; the chunks before it
    // can still be taken.
    virtual Status Health() const = 0;
};

}  // namespace recplay
