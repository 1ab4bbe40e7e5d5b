/*
 * Keeps a frame's covered pixels as rows of 64-bit words, plus per row a summary word with one bit
 * per wholly set word and a count of covered pixels. Add marks rectangles row by row and widens
 * the band of touched rows. Covers answers from the full-row count, the per-row count, the summary
 * bits and the partial end words. Reset clears only the touched band when the size stays the same.
 */
#include "coverage.h"

#include <algorithm>
#include <bit>

namespace recplay {

namespace {

constexpr uint64_t kAll = ~uint64_t{0};

// The bits [from, to) of one word, 0 ≤ from < to ≤ 64.
uint64_t Bits(int from, int to) {
    // A shift by 64 is undefined in C++, so an upper bound of 64 takes all ones; e.g. Bits(3, 6)
    // is 63 with bits 0–2 cleared, which is 0x38.
    const uint64_t high = to == 64 ? kAll : (uint64_t{1} << to) - 1;
    return high & (kAll << from);
}

// True when bits [left, right) of a bit row are all set.
bool AllSet(const uint64_t* words, int64_t left, int64_t right) {
    // Serves both the pixel words and the summary words and needs left < right; with left 10 and
    // right 140 it checks bits 10–63 of word 0, all of word 1 and bits 0–11 of word 2.
    const int64_t first = left / 64;
    const int64_t last = (right - 1) / 64;
    if (first == last) {
        const uint64_t m = Bits(static_cast<int>(left % 64), static_cast<int>((right - 1) % 64) + 1);
        return (words[first] & m) == m;
    }
    const uint64_t head = Bits(static_cast<int>(left % 64), 64);
    const uint64_t tail = Bits(0, static_cast<int>((right - 1) % 64) + 1);
    if ((words[first] & head) != head || (words[last] & tail) != tail) return false;
    for (int64_t w = first + 1; w < last; ++w)
        if (words[w] != kAll) return false;
    return true;
}

}  // namespace

void CoverageGrid::Reset(int32_t width, int32_t height) {
    // Words round up to whole 64-pixel words and summary words to groups of 64 words: a 1920-pixel
    // row takes 30 words and one summary word. A negative size counts as zero.
    const size_t words = (static_cast<size_t>(std::max(width, 0)) + 63) / 64;
    const size_t summary = (words + 63) / 64;
    // A new size reallocates everything zeroed. The same size keeps the buffers, and only rows in
    // [touchedTop_, touchedBottom_) can hold bits, counts or summary bits, so only those are
    // cleared.
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        wordsPerRow_ = words;
        summaryPerRow_ = summary;
        bits_.assign(words * static_cast<size_t>(std::max(height, 0)), 0);
        summary_.assign(summary * static_cast<size_t>(std::max(height, 0)), 0);
        rowCovered_.assign(static_cast<size_t>(std::max(height, 0)), 0);
    } else {
        // Only the rows a previous use touched hold anything.
        const auto from = static_cast<size_t>(touchedTop_);
        const auto to = static_cast<size_t>(touchedBottom_);
        std::fill(bits_.begin() + static_cast<ptrdiff_t>(from * words), bits_.begin() + static_cast<ptrdiff_t>(to * words), 0);
        std::fill(summary_.begin() + static_cast<ptrdiff_t>(from * summary),
                  summary_.begin() + static_cast<ptrdiff_t>(to * summary), 0);
        std::fill(rowCovered_.begin() + static_cast<ptrdiff_t>(from), rowCovered_.begin() + static_cast<ptrdiff_t>(to), 0);
    }
    // The band empties, so Add starts it afresh from the next rectangle's rows.
    fullRows_ = 0;
    touchedTop_ = 0;
    touchedBottom_ = 0;
}

bool CoverageGrid::RowCovers(int32_t y, int32_t left, int32_t right) const {
    // A row whose count equals the width covers any range in it without reading its words.
    if (rowCovered_[static_cast<size_t>(y)] == width_) return true;
    const uint64_t* words = &bits_[static_cast<size_t>(y) * wordsPerRow_];
    const int64_t first = left / 64;
    const int64_t last = (right - 1) / 64;
    // A range over at most two words is checked bit by bit. Otherwise AllSet on the summary row
    // takes word indices: for pixels 10 to 299, first is 0 and last is 4, and summary bits 1–3
    // stand for the whole words between.
    if (last - first < 2) return AllSet(words, left, right);
    // The partial words at both ends bit by bit, the whole words between through the summary.
    return AllSet(words, left, (first + 1) * 64) && AllSet(words, last * 64, right) &&
           AllSet(&summary_[static_cast<size_t>(y) * summaryPerRow_], first + 1, last);
}

bool CoverageGrid::Covers(const QRect& rect) const {
    if (Full()) return true;
    // QRect's right() is inclusive, so right() + 1 gives the half-open bound the row functions
    // take; a rect with no rows is reported covered.
    for (int32_t y = rect.top(); y <= rect.bottom(); ++y)
        if (!RowCovers(y, rect.left(), rect.right() + 1)) return false;
    return true;
}

void CoverageGrid::AddToRow(int32_t y, int32_t left, int32_t right) {
    int32_t& covered = rowCovered_[static_cast<size_t>(y)];
    // A full row returns here, so fullRows_ grows only once for it.
    if (covered == width_) return;
    uint64_t* words = &bits_[static_cast<size_t>(y) * wordsPerRow_];
    uint64_t* summary = &summary_[static_cast<size_t>(y) * summaryPerRow_];
    for (int64_t w = left / 64; w <= (right - 1) / 64; ++w) {
        const int from = w == left / 64 ? static_cast<int>(left % 64) : 0;
        const int to = w == (right - 1) / 64 ? static_cast<int>((right - 1) % 64) + 1 : 64;
        // Only bits not yet set are added, so covered counts each pixel once however often
        // rectangles overlap.
        const uint64_t add = Bits(from, to) & ~words[w];
        if (add == 0) continue;
        words[w] |= add;
        covered += std::popcount(add);
        // A word is wholly covered when all its pixels inside the frame are.
        const int inFrame = static_cast<int>(std::min<int64_t>(64, width_ - w * 64));
        // The frame's last word may be partial: for a width of 100, word 1 holds pixels 64–99,
        // inFrame is 36, and its summary bit is set once bits 0–35 are.
        if ((words[w] & Bits(0, inFrame)) == Bits(0, inFrame)) summary[w / 64] |= uint64_t{1} << (w % 64);
    }
    if (covered == width_) ++fullRows_;
}

void CoverageGrid::Add(const QRect& rect) {
    if (Full()) return;
    // An empty band (top equal to bottom) is replaced by this rect's rows, not widened, so it does
    // not stretch back to row 0.
    if (touchedBottom_ == touchedTop_) {
        touchedTop_ = rect.top();
        touchedBottom_ = rect.bottom() + 1;
    } else {
        touchedTop_ = std::min(touchedTop_, rect.top());
        touchedBottom_ = std::max(touchedBottom_, rect.bottom() + 1);
    }
    for (int32_t y = rect.top(); y <= rect.bottom(); ++y) AddToRow(y, rect.left(), rect.right() + 1);
}

}  // namespace recplay
