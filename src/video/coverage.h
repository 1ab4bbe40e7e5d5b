#pragma once
// Which pixels of a frame the tiles seen so far paint: the replay walks its tiles from the
// last to the first and decodes only those that a later tile does not wholly paint over.

#include <QRect>
#include <cstdint>
#include <vector>

namespace recplay {

// A bitmap of covered pixels with, per row, a bitmap of its wholly covered 64-pixel words
// and a count of covered pixels, so that asking about a rectangle costs a few word
// operations per row, not one per pixel.
class CoverageGrid {
public:
    // Forgets everything, for a frame of width × height pixels.
    void Reset(int32_t width, int32_t height);
    // True when every pixel of rect (inside the frame) is covered.
    bool Covers(const QRect& rect) const;
    // Marks every pixel of rect (inside the frame) covered.
    void Add(const QRect& rect);
    // Every pixel of the frame is covered.
    bool Full() const { return fullRows_ == height_; }

private:
    bool RowCovers(int32_t y, int32_t left, int32_t right) const;
    void AddToRow(int32_t y, int32_t left, int32_t right);

    int32_t width_ = 0;
    int32_t height_ = 0;
    size_t wordsPerRow_ = 0;
    size_t summaryPerRow_ = 0;
    std::vector<uint64_t> bits_;     // one bit per pixel, rows of wordsPerRow_ words
    std::vector<uint64_t> summary_;  // one bit per word of bits_ that is all ones
    std::vector<int32_t> rowCovered_;  // covered pixels per row
    int32_t fullRows_ = 0;
    int32_t touchedTop_ = 0;  // rows that may hold set bits: [touchedTop_, touchedBottom_)
    int32_t touchedBottom_ = 0;
};

}  // namespace recplay
