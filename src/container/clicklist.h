#pragma once
// The click list: eight lines per entry (frame number, x, y, mark kind, four unused), read
// once into the mark each frame shows, so that a frame's mark is found by a search.

#include <cstdint>
#include <string_view>
#include <vector>

namespace recplay {

enum class ClickKind : uint8_t {
    Red,        // one red circle (any kind text but "2" and "3")
    Yellow,     // "2": one yellow circle
    DoubleRed,  // "3": two red circles
};

// The mark a frame shows.
struct ClickMarkEntry {
    int32_t frame = 0;
    int32_t x = 0;  // centre, picture coordinates
    int32_t y = 0;
    bool drawable = false;  // x and y are decimal numbers
    ClickKind kind = ClickKind::Red;
};

// The marks of a click list, one per frame that has one.
class ClickTable {
public:
    ClickTable() = default;

    // A frame's mark comes from the first entry whose frame line is exactly the frame's
    // decimal text, or from the entry right after it when that one names the same frame;
    // later entries of that frame are not looked at.
    static ClickTable Parse(std::string_view text);

    // The mark of a frame, or null.
    const ClickMarkEntry* At(int32_t frame) const;
    // Every mark, in frame order.
    const std::vector<ClickMarkEntry>& Marks() const { return marks_; }
    // Whole entries in the text (eight lines each).
    int64_t EntryCount() const { return entryCount_; }

private:
    std::vector<ClickMarkEntry> marks_;
    int64_t entryCount_ = 0;
};

}  // namespace recplay
