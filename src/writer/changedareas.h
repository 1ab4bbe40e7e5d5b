#pragma once
// Finds the rectangles in which two pictures of the same size differ.

#include <QImage>
#include <QRect>
#include <vector>

namespace recplay {

// How much a block may differ and still count as unchanged. Pictures decoded from a lossy
// video carry coding noise in every frame; a block counts as changed when one of its pixel
// channels differs by more than maxChannel, or its channels differ by more than meanChannel
// on average. The default, zero, is the exact comparison.
struct ChangeTolerance {
    int maxChannel = 0;
    double meanChannel = 0;
    bool Exact() const { return maxChannel <= 0 && meanChannel <= 0; }
};

// Compares two RGB32 pictures of equal size in square blocks of blockSize pixels and
// returns rectangles (in pixels, clipped to the picture) that together cover every changed
// block: runs of changed blocks in a block row, joined with identical runs of the rows
// below. When that gives more than maxRects rectangles, their bounding rectangle is
// returned instead. No rectangle when the pictures are equal.
std::vector<QRect> ChangedAreas(const QImage& before, const QImage& after, int blockSize = 32,
                                int maxRects = 48, const ChangeTolerance& tolerance = {});

// The same exact comparison, made only in the blocks that the areas of lookIn touch (where
// the caller knows that nothing changed outside them): no rectangle when they are empty.
std::vector<QRect> ChangedAreasWithin(const QImage& before, const QImage& after,
                                      const std::vector<QRect>& lookIn, int blockSize = 32,
                                      int maxRects = 48);

}  // namespace recplay
