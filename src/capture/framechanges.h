#pragma once
// The recorder's comparison of each captured picture with the previous one: only the blocks
// that really differ become tiles.

#include <QImage>
#include <QRect>
#include <QSize>
#include <utility>
#include <vector>

#include "capture/capturesource.h"

namespace recplay {

// A changed rectangle and a copy of its pixels.
using Tile = std::pair<QRect, QImage>;

class FrameChanges {
public:
    explicit FrameChanges(QSize size);

    // The tiles in which the frame's picture differs from the previous one (a black picture
    // before the first), compared in 32-pixel blocks, only inside the frame's changed areas
    // when it knows them. The frame's picture becomes the previous one.
    std::vector<Tile> Take(const CapturedFrame& frame);

private:
    QImage previous_;
};

}  // namespace recplay
