#pragma once
// The state the playback engine shares with its two timer threads, and what a timer tick
// decides from it. Everything here is an atomic: the timer threads read the menu states
// only through these mirrors, never from a widget.

#include <atomic>
#include <cstdint>
#include <functional>

namespace recplay {

// Presentation states of the engine.
inline constexpr int32_t kPresentIdle = 0;
inline constexpr int32_t kPresentSuspended = -1;
inline constexpr int32_t kPresentClosing = -10;

// The engine's counters and flags that the timer threads read or adjust.
struct EngineShared {
    std::atomic<int32_t> presentState{kPresentIdle};  // 0 idle, > 0 a frame step runs, −1 suspended, −10 closing
    std::atomic<int32_t> frameLag{0};   // > 0 frames to catch up, < 0 ticks to let pass
    std::atomic<int32_t> subTick{0};    // glide ticks since the last frame step
    std::atomic<bool> playing{false};
    std::atomic<bool> pauseChecked{false};  // mirrors of the pause and fast-forward items
    std::atomic<bool> fastChecked{false};
    // Tests only: runs in a frame timer tick between its read of a busy presentState and its
    // count-up, where the user-interface thread may change the state. Set before any timer runs.
    std::function<void()> busyTickRead;
};

// One tick of the frame timer: how many next-frame messages to post (0, 1 or 2). In fast
// mode a tick posts one frame unless paused or busy; in normal mode a lag is caught up two
// frames a tick or held back a tick at a time, and a tick that finds a frame step busy
// becomes a frame to catch up (if the step is still running when the tick counts it).
int FrameTimerTick(EngineShared& shared);

// One tick of the glide timer: true when a glide step should be sent to the window;
// otherwise the tick is only counted.
bool GlideTimerTick(EngineShared& shared);

}  // namespace recplay
