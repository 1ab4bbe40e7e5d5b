#pragma once
// What the playback engine asks of the sound side: the audio decoder's position and the
// wave output with its clock. The player without a sound track uses none.

#include <cstdint>

namespace recplay {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Where the decoder starts reading, in milliseconds of the track.
    virtual void SetSeekMs(int64_t ms) = 0;
    // Opens the wave output to play from startMs at speed (1 the recorded pace; other
    // speeds are time-stretched, the pitch kept); false when no device can be had.
    virtual bool Open(int64_t startMs, double speed) = 0;
    // Starts the opened output; false when it cannot start.
    virtual bool Start() = 0;
    // Stops and closes the output (nothing when it is not open).
    virtual void Close() = 0;
    // The audio clock: milliseconds of the track played so far.
    virtual int64_t PlayedMs() const = 0;
    // Closes the audio track of the recording.
    virtual void CloseTrack() = 0;
};

}  // namespace recplay
