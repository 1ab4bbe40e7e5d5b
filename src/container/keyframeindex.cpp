/*
 * Turns the key-frame index text into a table of (frame, offset) pairs checked against the
 * recording, and finds the key frame from which a given frame can be reached.
 */
#include "keyframeindex.h"

#include <algorithm>

#include "container/formatconstants.h"
#include "container/textlines.h"

namespace recplay {

Result<KeyFrameTable> ParseKeyFrameIndex(std::string_view text, int32_t frameCount, int64_t streamBytes) {
    KeyFrameTable table;
    LineReader lines(text);
    std::string_view frameLine, offsetLine;
    for (size_t k = 0; lines.Next(frameLine) && lines.Next(offsetLine); ++k) {
        const auto frame = ParseDecimal(frameLine);
        const auto offset = ParseDecimal(offsetLine);
        auto bad = [k](const std::string& what) {
            return Damaged(Structure::KeyFrameIndex, "entry " + std::to_string(k) + " " + what);
        };
        if (!frame || !offset) return bad("is not a pair of decimal numbers");
        if (*frame < 0 || *frame >= frameCount) return bad("names a frame outside the recording");
        // Requiring frame 0 at the first record means every frame has some key frame at or before
        // it.
        if (k == 0 && (*frame != 0 || *offset != format::kFirstRecordOffset))
            return Damaged(Structure::KeyFrameIndex, "the first entry is not frame 0 at the first record");
        // Both frame and offset must rise strictly, which keeps the table sorted for the binary
        // search in KeyFrameAtOrBefore.
        if (k > 0 && (*frame <= table.back().frame || *offset <= table.back().offset))
            return bad("does not follow the one before it");
        if (*offset < format::kFirstRecordOffset || *offset >= streamBytes)
            return bad("points outside the frame stream");
        table.push_back({*frame, *offset});
    }
    if (table.empty()) return Damaged(Structure::KeyFrameIndex, "no key frame listed");
    return table;
}

size_t KeyFrameAtOrBefore(const KeyFrameTable& table, int32_t frame) {
    const auto after = std::upper_bound(table.begin(), table.end(), frame,
                                        [](int32_t f, const KeyFrame& k) { return f < k.frame; });
    // upper_bound finds the first key frame past frame; the one before it is the answer. With
    // frames 0, 30, 60: frame 45 gives 1, frame 60 gives 2, a negative frame gives 0.
    return after == table.begin() ? 0 : static_cast<size_t>(after - table.begin()) - 1;
}

}  // namespace recplay
