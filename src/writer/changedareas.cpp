#include "writer/changedareas.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace recplay {

namespace {

// A rectangle of blocks still growing downwards.
struct OpenRun {
    int x0, x1;  // block columns [x0, x1)
    int y0;      // first block row
};

}  // namespace

std::vector<QRect> ChangedAreas(const QImage& before, const QImage& after, int blockSize,
                                int maxRects) {
    if (before.size() != after.size() || before.format() != QImage::Format_RGB32 ||
        after.format() != QImage::Format_RGB32 || blockSize < 1)
        throw std::invalid_argument("ChangedAreas: pictures must be RGB32 of one size");
    const int w = after.width();
    const int h = after.height();
    const int columns = (w + blockSize - 1) / blockSize;
    const int blockRows = (h + blockSize - 1) / blockSize;
    const QRect whole(0, 0, w, h);

    std::vector<QRect> rects;
    std::vector<OpenRun> open;
    std::vector<char> changed(columns);
    auto close = [&](const OpenRun& r, int y1) {
        rects.push_back(QRect(r.x0 * blockSize, r.y0 * blockSize, (r.x1 - r.x0) * blockSize,
                              (y1 - r.y0) * blockSize)
                            .intersected(whole));
    };

    for (int by = 0; by <= blockRows; ++by) {
        std::fill(changed.begin(), changed.end(), 0);
        if (by < blockRows) {
            const int yEnd = std::min(h, (by + 1) * blockSize);
            for (int y = by * blockSize; y < yEnd; ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
                for (int bx = 0; bx < columns; ++bx) {
                    if (changed[bx]) continue;
                    const int x0 = bx * blockSize;
                    const int n = std::min(blockSize, w - x0);
                    if (std::memcmp(a + x0, b + x0, sizeof(QRgb) * n) != 0) changed[bx] = 1;
                }
            }
        }
        // Runs of changed blocks in this block row.
        std::vector<OpenRun> runs;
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
        for (OpenRun& run : runs) {
            for (const OpenRun& o : open)
                if (o.x0 == run.x0 && o.x1 == run.x1) run.y0 = o.y0;
            next.push_back(run);
        }
        for (const OpenRun& o : open) {
            bool continued = false;
            for (const OpenRun& n : next) continued |= n.x0 == o.x0 && n.x1 == o.x1;
            if (!continued) close(o, by);
        }
        open = std::move(next);
    }

    if (static_cast<int>(rects.size()) > maxRects) {
        QRect bound;
        for (const QRect& r : rects) bound = bound.united(r);
        rects.assign(1, bound);
    }
    return rects;
}

}  // namespace recplay
