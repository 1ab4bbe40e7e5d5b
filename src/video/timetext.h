#pragma once
// The time and position texts the player shows: minutes and two-digit seconds ("1:05"),
// and "frame i of n" with both times.

#include <QString>
#include <cstdint>

namespace recplay {

// A length of time as minutes and two-digit seconds, the seconds truncated: "0:07",
// "1:05", "75:00".
QString DurationText(int64_t ms);

// Minutes and seconds of k frames of frameInterval ms: DurationText(k × interval).
QString TimeText(int64_t frames, int32_t frameInterval);

// The position text of the 0-based frame shown: "Frame i+1/n   time/time".
QString PositionText(int32_t frameShown, int32_t frameCount, int32_t frameInterval);

}  // namespace recplay
