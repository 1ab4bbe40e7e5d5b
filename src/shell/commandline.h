#pragma once
// The command line as the player reads it: the program's arguments joined by single
// spaces (at most 1023 characters), the two silent keywords and the frame range keyword.

#include <cstdint>
#include <optional>
#include <string>

namespace recplay {

inline constexpr size_t kMaxCommandLine = 1023;

// The arguments after the program name joined by single spaces, cut to 1023 characters.
std::string JoinCommandLine(int argc, const char* const* argv);

// A frame range [first, last): playback starts at first and ends before last.
struct FrameRange {
    int32_t first = 0;
    int32_t last = 0;
};

// Trims and lower-cases the command line in place, then reads "framerange(A,B)" from it:
// A and B decimal with 0 ≤ A < B < frameCount, else no range.
std::optional<FrameRange> ParseFrameRange(std::string& commandLine, int32_t frameCount);

}  // namespace recplay
