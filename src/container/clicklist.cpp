#include "clicklist.h"

#include <algorithm>
#include <array>
#include <optional>

#include "container/textlines.h"

namespace recplay {

namespace {

constexpr size_t kLinesPerEntry = 8;

// The frame number a frame line names: only the exact decimal text of a frame number
// ("7", not "07", "+7" or " 7") matches a frame.
std::optional<int32_t> FrameOfLine(std::string_view line) {
    if (line.empty() || line.size() > 10) return std::nullopt;
    if (line.size() > 1 && line[0] == '0') return std::nullopt;
    int64_t value = 0;
    for (const char c : line) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(value);
}

ClickKind KindOfLine(std::string_view line) {
    if (line == "2") return ClickKind::Yellow;
    if (line == "3") return ClickKind::DoubleRed;
    return ClickKind::Red;
}

}  // namespace

ClickTable ClickTable::Parse(std::string_view text) {
    ClickTable table;
    LineReader reader(text);
    // One entry at a time, with the frame line of the entry before it kept to tell
    // whether this entry replaces that one's mark.
    std::array<std::string_view, kLinesPerEntry> entry;
    std::string_view previousFrameLine;
    bool previousMatched = false;  // the previous entry gave a mark of its own
    int64_t lines = 0;
    for (;;) {
        size_t n = 0;
        entry.fill({});
        while (n < kLinesPerEntry && reader.Next(entry[n])) ++n;
        lines += static_cast<int64_t>(n);
        if (n == 0) break;
        const std::string_view frameLine = entry[0];
        const auto frame = FrameOfLine(frameLine);
        ClickMarkEntry mark;
        if (frame) {
            mark.frame = *frame;
            const auto x = ParseDecimal(entry[1]);
            const auto y = ParseDecimal(entry[2]);
            mark.drawable = x && y;
            mark.x = x.value_or(0);
            mark.y = y.value_or(0);
            mark.kind = KindOfLine(entry[3]);
            if (previousMatched && frameLine == previousFrameLine) {
                // The entry right after a frame's first entry takes its place.
                table.marks_.back() = mark;
                previousMatched = false;
            } else {
                table.marks_.push_back(mark);
                previousMatched = true;
            }
        } else {
            previousMatched = false;
        }
        previousFrameLine = frameLine;
        if (n < kLinesPerEntry) break;
    }
    table.entryCount_ = lines / static_cast<int64_t>(kLinesPerEntry);
    // The first mark of each frame counts; a later entry of that frame is not looked at.
    std::stable_sort(table.marks_.begin(), table.marks_.end(),
                     [](const ClickMarkEntry& a, const ClickMarkEntry& b) { return a.frame < b.frame; });
    table.marks_.erase(std::unique(table.marks_.begin(), table.marks_.end(),
                                   [](const ClickMarkEntry& a, const ClickMarkEntry& b) { return a.frame == b.frame; }),
                       table.marks_.end());
    return table;
}

const ClickMarkEntry* ClickTable::At(int32_t frame) const {
    const auto it = std::lower_bound(marks_.begin(), marks_.end(), frame,
                                     [](const ClickMarkEntry& m, int32_t f) { return m.frame < f; });
    return it != marks_.end() && it->frame == frame ? &*it : nullptr;
}

}  // namespace recplay
