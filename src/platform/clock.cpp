/*
 * Both readings come from steady_clock; GetTickCount keeps only the low 32 bits of MonotonicMs.
 */
#include "clock.h"

#include <chrono>
#include <thread>

namespace recplay {

int64_t MonotonicMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

uint32_t GetTickCount() {
    return static_cast<uint32_t>(MonotonicMs());
}

void Sleep(int ms) {
    // Zero or negative ms returns at once.
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace recplay
