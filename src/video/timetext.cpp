#include "timetext.h"

namespace recplay {

QString TimeText(int64_t frames, int32_t frameInterval) {
    const int64_t ms = frames * frameInterval;
    return QStringLiteral("%1:%2").arg(ms / 60000).arg(ms % 60000 / 1000);
}

QString PositionText(int32_t frameShown, int32_t frameCount, int32_t frameInterval) {
    const int64_t shown = int64_t{frameShown} + 1;
    return QStringLiteral("Frame %1/%2   %3/%4")
        .arg(shown)
        .arg(frameCount)
        .arg(TimeText(shown, frameInterval), TimeText(frameCount, frameInterval));
}

}  // namespace recplay
