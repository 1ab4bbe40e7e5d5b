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
        s.presentState.fetch_add(1);
        s.frameLag.fetch_add(1);
    }
    return 0;
}

bool GlideTimerTick(EngineShared& s) {
    if (!s.fastChecked.load() && s.presentState.load() == kPresentIdle) return true;
    s.subTick.fetch_add(1);
    return false;
}

}  // namespace recplay
