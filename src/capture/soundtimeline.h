#pragma once
// Puts captured sound on the recording's timeline, so that output sample n plays at n / rate
// seconds after the recording's start. The sound card's clock drifts against the monotonic
// clock the pictures are taken on: the difference is measured at every chunk (the chunks'
// capture times, smoothed) and corrected by resampling a little faster or slower
// (libswresample's compensation); a large difference (the start, a gap in the stream) is
// filled with silence or cut at once.

#include <chrono>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "capture/soundcapture.h"

struct SwrContext;

namespace recplay {

class SoundTimeline {
public:
    // Throws std::runtime_error when libswresample cannot be set up.
    explicit SoundTimeline(SoundFormat format);
    ~SoundTimeline();
    SoundTimeline(const SoundTimeline&) = delete;
    SoundTimeline& operator=(const SoundTimeline&) = delete;

    // Adds captured samples (whole frames, interleaved) whose first one was taken `at` after
    // the recording's start (stretches of pause taken out); negative times are before it.
    void Add(std::chrono::nanoseconds at, std::span<const int16_t> samples);
    // Silence up to `end`, and everything held in the resampler: the track then ends there.
    void FinishAt(std::chrono::nanoseconds end);
    // The samples placed since the previous call.
    std::vector<int16_t> Take() { return std::exchange(output_, {}); }

private:
    // Passes samples through the resampler (none: only what it holds); flush empties it.
    void Convert(const int16_t* samples, int frames, bool flush = false);
    void Silence(int64_t frames);

    SoundFormat format_;
    SwrContext* swr_ = nullptr;
    std::vector<int16_t> output_;
    int64_t placed_ = 0;      // frames out of the resampler
    int64_t received_ = 0;    // frames given to Add, for the smoothed times
    bool started_ = false;
    double offset_ = 0;       // smoothed (capture time - received / rate), seconds
};

}  // namespace recplay
