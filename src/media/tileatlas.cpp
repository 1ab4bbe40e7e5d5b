#include "media/tileatlas.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "video/tiles.h"

namespace recplay {

void TileAtlas::Add(QImage tile) {
    pixels_ += int64_t{tile.width()} * tile.height();
    tiles_.push_back(std::move(tile));
}

QImage TileAtlas::Pack(std::vector<QPoint>& places) {
    places.assign(tiles_.size(), QPoint());
    std::vector<size_t> order(tiles_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return tiles_[a].height() > tiles_[b].height(); });
    // About square, so that little is left empty after the last shelf, within the width
    // asked for and never narrower than the widest tile.
    int width = std::min(width_, static_cast<int>(std::ceil(std::sqrt(double(pixels_) * 1.2))));
    for (const QImage& t : tiles_) width = std::max(width, t.width());
    // Shelves: tiles side by side until the width is used, then a new shelf below.
    int x = 0, y = 0, shelf = 0, used = 0;
    for (size_t i : order) {
        const QImage& t = tiles_[i];
        if (x > 0 && x + t.width() > width) {
            y += shelf;
            x = 0;
            shelf = 0;
        }
        places[i] = QPoint(x, y);
        x += t.width();
        used = std::max(used, x);
        shelf = std::max(shelf, t.height());
    }
    QImage atlas(std::max(used, 1), std::max(y + shelf, 1), QImage::Format_RGB32);
    atlas.fill(Qt::black);
    for (size_t i = 0; i < tiles_.size(); ++i) DrawTile(atlas, tiles_[i], places[i].x(), places[i].y());
    tiles_.clear();
    pixels_ = 0;
    return atlas;
}

}  // namespace recplay
