/*
 * Compares two equal-size RGB32 pictures block by block and returns pixel rectangles that cover
 * the changed blocks. FindChangedAreas works through one block row at a time. A single memcmp per
 * scanline skips unchanged lines, and the blocks of a differing line are compared exactly or
 * against a ChangeTolerance, which sets per-column changed flags. Runs of flags are matched to the
 * rectangles still open from the row above: identical runs extend them, and the others close into
 * the result. ChangedAreas and ChangedAreasWithin both check the pictures first, and differ only
 * in whether a block mask limits the scan.
 */
#include "writer/changedareas.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace recplay {

namespace {

// A rectangle of blocks still growing downwards.
// The largest channel difference of n pixels, and the sum of all channel differences added
// to sum.
int ChannelDifferences(const QRgb* a, const QRgb* b, int n, int64_t& sum) {
    // Tracks the largest single-channel difference, which the caller compares with maxChannel.
    // Only red, green and blue are compared; alpha is ignored.
    int largest = 0;
    int64_t total = 0;
    for (int i = 0; i < n; ++i) {
        const int dr = std::abs(qRed(a[i]) - qRed(b[i]));
        const int dg = std::abs(qGreen(a[i]) - qGreen(b[i]));
        const int db = std::abs(qBlue(a[i]) - qBlue(b[i]));
        largest = std::max({largest, dr, dg, db});
        total += dr + dg + db;
    }
    // Adds to the caller's running sum instead of replacing it, so one block's sum grows over all
    // of its scanlines.
    sum += total;
    return largest;
}

// A run of changed block columns [x0, x1) whose rectangle started at block row y0. It stays open
// until a block row has no run with exactly the same x0 and x1.
struct OpenRun {
    int x0, x1;  // block columns [x0, x1)
    int y0;      // first block row
};

// The blocks to look at, a row of `columns` flags per block row; empty: all of them.
using BlockMask = std::vector<char>;

// Needs pictures already checked by CheckPictures. When lookAt is not empty, it holds columns ×
// blockRows flags, row after row. Example: a 100 × 70 picture with blockSize 32 has 4 columns and
// 3 block rows; the last column is 4 pixels wide and the last row 6 pixels high.
std::vector<QRect> FindChangedAreas(const QImage& before, const QImage& after, int blockSize,
                                    int maxRects, const ChangeTolerance& tolerance,
                                    const BlockMask& lookAt) {
    const int w = after.width();
    const int h = after.height();
    const int columns = (w + blockSize - 1) / blockSize;
    const int blockRows = (h + blockSize - 1) / blockSize;
    const QRect whole(0, 0, w, h);

    std::vector<QRect> rects;
    std::vector<OpenRun> open;
    // One entry per block column, reset for each block row.
    std::vector<char> changed(columns);
    std::vector<int64_t> differenceSums(columns);
    const bool exact = tolerance.Exact();
    const int rowBytes = static_cast<int>(sizeof(QRgb)) * w;
    // Converts an open run into pixels, with y1 as the exclusive block row. With blockSize 32, run
    // [1, 3) opened at row 0 and closed at row 2 gives QRect(32, 0, 64, 64), which is then clipped
    // to the picture so that edge blocks shrink to the real pixels.
    auto close = [&](const OpenRun& r, int y1) {
        rects.push_back(QRect(r.x0 * blockSize, r.y0 * blockSize, (r.x1 - r.x0) * blockSize,
                              (y1 - r.y0) * blockSize)
                            .intersected(whole));
    };

    // Runs one block row past the last. That pass finds no changes, so every rectangle still open
    // is closed there.
    for (int by = 0; by <= blockRows; ++by) {
        std::fill(changed.begin(), changed.end(), 0);
        std::fill(differenceSums.begin(), differenceSums.end(), 0);
        // The span of pixels this block row looks at.
        const char* look = nullptr;
        int spanStart = 0, spanBytes = rowBytes;
        // The span runs from the first to the last flagged column of this row, so the row-wide
        // memcmp skips bytes outside the blocks asked about. A row with no flags gives firstColumn
        // = columns, which makes spanBytes ≤ 0, and that row is not compared at all.
        if (!lookAt.empty() && by < blockRows) {
            look = lookAt.data() + int64_t{by} * columns;
            const char* first = std::find(look, look + columns, 1);
            const int firstColumn = static_cast<int>(first - look);
            int lastColumn = columns - 1;
            while (lastColumn >= firstColumn && !look[lastColumn]) --lastColumn;
            spanStart = firstColumn * blockSize;
            spanBytes = static_cast<int>(sizeof(QRgb)) *
                        (std::min(w, (lastColumn + 1) * blockSize) - spanStart);
        }
        if (by < blockRows && spanBytes > 0) {
            const int y0 = by * blockSize;
            const int yEnd = std::min(h, y0 + blockSize);
            for (int y = y0; y < yEnd; ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
                // Most rows of a screen stay the same: one comparison settles them.
                if (std::memcmp(a + spanStart, b + spanStart, spanBytes) == 0) continue;
                for (int bx = 0; bx < columns; ++bx) {
                    // A block already marked needs no more comparisons, and blocks outside the
                    // mask are skipped.
                    if (changed[bx] || (look && !look[bx])) continue;
                    const int x0 = bx * blockSize;
                    // Narrows the last column to the pixels left; in the 100-pixel example that is
                    // 4.
                    const int n = std::min(blockSize, w - x0);
                    if (std::memcmp(a + x0, b + x0, sizeof(QRgb) * n) == 0) continue;
                    // In exact mode any differing byte marks the block. Otherwise the channel sum
                    // keeps accumulating for the mean test, and the block is marked at once only
                    // when some channel differs by more than maxChannel.
                    if (exact || ChannelDifferences(a + x0, b + x0, n, differenceSums[bx]) >
                                     tolerance.maxChannel)
                        changed[bx] = 1;
                }
            }
            // Runs after every scanline of the block row, because the mean test needs each block's
            // whole sum. Example: a full 32 × 32 block has 3072 channel values, so with
            // meanChannel 2.0 it is marked once its summed differences exceed 6144.
            if (!exact && tolerance.meanChannel > 0) {
                for (int bx = 0; bx < columns; ++bx) {
                    const int64_t channels =
                        3LL * std::min(blockSize, w - bx * blockSize) * (yEnd - y0);
                    if (double(differenceSums[bx]) > tolerance.meanChannel * double(channels))
                        changed[bx] = 1;
                }
            }
        }
        // Runs of changed blocks in this block row.
        std::vector<OpenRun> runs;
        // Splits the flags into maximal runs. For example, flags 0 1 1 0 1 give runs [1, 3) and
        // [4, 5), each opened at this block row.
        for (int bx = 0; bx < columns;) {
            if (!changed[bx]) {
                ++bx;
                continue;
            }
            int end = bx;
            while (end < columns && changed[end]) ++end;
            runs.push_back({bx, end, by});
            bx = end;
        }
        // A run that continues an open rectangle exactly extends it; the others close.
        std::vector<OpenRun> next;
        // A run that exactly matches an open rectangle takes over that rectangle's first row and
        // so continues it. Partial overlaps do not merge; they start a new rectangle.
        for (OpenRun& run : runs) {
            for (const OpenRun& o : open)
                if (o.x0 == run.x0 && o.x1 == run.x1) run.y0 = o.y0;
            next.push_back(run);
        }
        // Open rectangles with no exact continuation end at this block row, and they may overlap
        // the new runs below them.
        for (const OpenRun& o : open) {
            bool continued = false;
            for (const OpenRun& n : next) continued |= n.x0 == o.x0 && n.x1 == o.x1;
            if (!continued) close(o, by);
        }
        open = std::move(next);
    }

    // More than maxRects rectangles collapse into their one bounding rectangle. Equal pictures
    // leave rects empty.
    if (static_cast<int>(rects.size()) > maxRects) {
        QRect bound;
        for (const QRect& r : rects) bound = bound.united(r);
        rects.assign(1, bound);
    }
    return rects;
}

// Throws std::invalid_argument unless both pictures are RGB32 of one size and blockSize is at
// least 1. The scan depends on 4-byte pixels and matching scanlines.
void CheckPictures(const QImage& before, const QImage& after, int blockSize) {
    if (before.size() != after.size() || before.format() != QImage::Format_RGB32 ||
        after.format() != QImage::Format_RGB32 || blockSize < 1)
        throw std::invalid_argument("ChangedAreas: pictures must be RGB32 of one size");
}

}  // namespace

std::vector<QRect> ChangedAreas(const QImage& before, const QImage& after, int blockSize,
                                int maxRects, const ChangeTolerance& tolerance) {
    CheckPictures(before, after, blockSize);
    // An empty mask means every block is compared.
    return FindChangedAreas(before, after, blockSize, maxRects, tolerance, {});
}

std::vector<QRect> ChangedAreasWithin(const QImage& before, const QImage& after,
                                      const std::vector<QRect>& lookIn, int blockSize,
                                      int maxRects) {
    CheckPictures(before, after, blockSize);
    const int columns = (after.width() + blockSize - 1) / blockSize;
    const int blockRows = (after.height() + blockSize - 1) / blockSize;
    // Built on the same block grid that FindChangedAreas derives from the picture size.
    BlockMask mask(static_cast<size_t>(columns) * blockRows, 0);
    bool any = false;
    for (const QRect& given : lookIn) {
        // Parts of an area outside the picture are dropped, and an area wholly outside marks
        // nothing.
        const QRect r = given.intersected(after.rect());
        if (r.isEmpty()) continue;
        any = true;
        // right() and bottom() are the last pixels inside, so dividing them gives the last block
        // touched. With blockSize 32, QRect(30, 0, 10, 10) covers pixels 30 … 39 and marks block
        // columns 0 and 1 of block row 0.
        for (int by = r.top() / blockSize; by <= r.bottom() / blockSize; ++by)
            std::fill_n(mask.begin() + int64_t{by} * columns + r.left() / blockSize,
                        r.right() / blockSize - r.left() / blockSize + 1, 1);
    }
    // With no area inside the picture nothing is compared, so no rectangle is returned even if the
    // pictures differ.
    if (!any) return {};
    // An empty ChangeTolerance is the exact comparison.
    return FindChangedAreas(before, after, blockSize, maxRects, {}, mask);
}

}  // namespace recplay
