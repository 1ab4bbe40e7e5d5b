#pragma once
// The system clock calls: milliseconds since an arbitrary start, and a plain sleep.

#include <cstdint>

namespace recplay {

// Milliseconds on the monotonic clock (never set back), from an arbitrary start.
int64_t MonotonicMs();

// MonotonicMs as 32 bits: wraps around after about 49.7 days, so compare two
// readings by their difference.
uint32_t GetTickCount();

// Blocks the calling thread for ms milliseconds (nothing for ms <= 0).
void Sleep(int ms);

}  // namespace recplay
