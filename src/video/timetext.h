#pragma once
// The time and position texts the player shows: minutes and seconds of k frames, and
// "frame i of n" with both times.

#include <QString>
#include <cstdint>

namespace recplay {

// Minutes and seconds of k frames: k × interval div 60000, then (k × interval mod 60000)
// div 1000, both without leading zeros ("1:5" for 65 seconds).
QString TimeText(int64_t frames, int32_t frameInterval);

// The position text of the 0-based frame shown: "Frame i+1/n   time/time".
QString PositionText(int32_t frameShown, int32_t frameCount, int32_t frameInterval);

}  // namespace recplay
