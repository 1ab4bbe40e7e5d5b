#pragma once
// The key-frame index: pairs of lines, frame number and record offset from the frame
// stream's start, turned into checked numbers.

#include <cstdint>
#include <string_view>
#include <vector>

#include "container/result.h"

namespace recplay {

struct KeyFrame {
    int32_t frame = 0;
    int32_t offset = 0;  // from the frame stream's first byte
};

using KeyFrameTable = std::vector<KeyFrame>;

// Parses the index text (a trailing odd line is ignored). Frame numbers must rise strictly
// inside 0 … frameCount − 1, the first being frame 0; offsets must lie inside the frame
// stream's bytes (streamBytes from its first byte to its limit) and rise with them.
Result<KeyFrameTable> ParseKeyFrameIndex(std::string_view text, int32_t frameCount, int64_t streamBytes);

// The ordinal of the last key frame at or before frame (0 when there is none).
size_t KeyFrameAtOrBefore(const KeyFrameTable& table, int32_t frame);

}  // namespace recplay
