/*
 * Turns each captured picture into tiles of the areas that differ from the last one, and copies
 * those areas into previous_ so the next comparison is against what the tiles have rebuilt.
 */
#include "capture/framechanges.h"

#include <cstring>
#include <stdexcept>

#include "writer/changedareas.h"

namespace recplay {

namespace {

constexpr int kBlockSize = 32;
constexpr int kMostTiles = 48;

}  // namespace

FrameChanges::FrameChanges(QSize size) : previous_(size, QImage::Format_RGB32) {
    previous_.fill(Qt::black);
}

std::vector<Tile> FrameChanges::Take(const CapturedFrame& frame) {
    const QImage& picture = *frame.picture;
    // The row copies below assume four bytes per pixel at an unchanged width, hence the throw.
    if (picture.size() != previous_.size() || picture.format() != QImage::Format_RGB32)
        throw std::invalid_argument("FrameChanges: the picture changed its size or format");
    const std::vector<QRect> rects =
        frame.changesKnown
            ? ChangedAreasWithin(previous_, picture, frame.changed, kBlockSize, kMostTiles)
            : ChangedAreas(previous_, picture, kBlockSize, kMostTiles);
    std::vector<Tile> tiles;
    tiles.reserve(rects.size());
    for (const QRect& r : rects) {
        tiles.emplace_back(r, picture.copy(r));
        // Only the tiles' rows are copied into previous_, so untiled parts keep their old pixels.
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(previous_.scanLine(y) + r.left() * 4, picture.constScanLine(y) + r.left() * 4,
                        static_cast<size_t>(r.width()) * 4);
    }
    return tiles;
}

}  // namespace recplay
