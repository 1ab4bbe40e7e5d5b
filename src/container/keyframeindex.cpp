#include "keyframeindex.h"

#include "container/formatconstants.h"

namespace recplay {

Result<KeyFrameTable> ParseKeyFrameIndex(const TextLines& lines, int32_t frameCount, int64_t streamBytes) {
    KeyFrameTable table;
    const size_t pairs = lines.size() / 2;
    if (pairs == 0) return Error{"key-frame index: no key frame listed"};
    table.reserve(pairs);
    for (size_t k = 0; k < pairs; ++k) {
        const auto frame = ParseDecimal(lines[2 * k]);
        const auto offset = ParseDecimal(lines[2 * k + 1]);
        const std::string where = "key-frame index: entry " + std::to_string(k);
        if (!frame || !offset) return Error{where + " is not a pair of decimal numbers"};
        if (*frame < 0 || *frame >= frameCount) return Error{where + " names a frame outside the recording"};
        if (k == 0 && (*frame != 0 || *offset != format::kFirstRecordOffset))
            return Error{"key-frame index: the first entry is not frame 0 at the first record"};
        if (k > 0 && (*frame <= table.back().frame || *offset <= table.back().offset))
            return Error{where + " does not follow the one before it"};
        if (*offset < format::kFirstRecordOffset || *offset >= streamBytes)
            return Error{where + " points outside the frame stream"};
        table.push_back({*frame, *offset});
    }
    return table;
}

}  // namespace recplay
