/*
 * Formats play times from milliseconds and frame counts; each frame-based text goes through
 * DurationText.
 */
#include "timetext.h"

#include <algorithm>

namespace recplay {

QString DurationText(int64_t ms) {
    // Negative times show as 0:00; 65999 ms gives 65 s, shown as "1:05".
    const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TimeText(int64_t frames, int32_t frameInterval) { return DurationText(frames * frameInterval); }

QString PositionText(int32_t frameShown, int32_t frameCount, int32_t frameInterval) {
    // Widened before adding one so the product frames × interval in TimeText is 64-bit.
    const int64_t shown = int64_t{frameShown} + 1;
    return QStringLiteral("Frame %1/%2   %3/%4")
        .arg(shown)
        .arg(frameCount)
        .arg(TimeText(shown, frameInterval), TimeText(frameCount, frameInterval));
}

}  // namespace recplay
