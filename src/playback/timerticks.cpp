#include "timerticks.h"

namespace recplay {

int FrameTimerTick(EngineShared& s) {
    if (s.fastChecked.load()) return !s.pauseChecked.load() && s.presentState.load() == kPresentIdle ? 1 : 0;
    const int32_t state = s.presentState.load();
    if (state == kPresentIdle) {
        if (!s.playing.load()) return 0;
        if (s.frameLag.load() < 0) {
            s.frameLag.fetch_add(1);
            return 0;
        }
        if (s.frameLag.load() > 0) {
            s.frameLag.fetch_sub(1);
            return 2;
        }
        return 1;
    }
    if (state > 0 && s.playing.load()) {
        if (s.busyTickRead) s.busyTickRead();
        // Count up only while the step still runs: since the read the user-interface thread
        // may have ended it (0) and suspended the engine (−1), or begun closing (−10).
        // Counting from 0 would mark the engine busy with no step to clear it; counting from
        // a negative state would undo the suspension.
        int32_t busy = state;
        while (busy > 0 && !s.presentState.compare_exchange_weak(busy, busy + 1)) {
        }
        if (busy > 0) s.frameLag.fetch_add(1);
    }
    return 0;
}

bool GlideTimerTick(EngineShared& s) {
    if (!s.fastChecked.load() && s.presentState.load() == kPresentIdle) return true;
    s.subTick.fetch_add(1);
    return false;
}

}  // namespace recplay
