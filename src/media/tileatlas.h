#pragma once
// Many small tile pictures packed into one picture, so that the share page decodes one file
// where it would otherwise decode dozens (a browser pays about as much for starting a decode
// as for decoding thousands of pixels).

#include <QImage>
#include <QPoint>
#include <cstdint>
#include <vector>

namespace recplay {

// Collects RGB32 tiles and packs them on shelves, the tallest first, into a picture about as
// wide as high, at most the given width (or the widest tile's, when that is wider).
class TileAtlas {
public:
    explicit TileAtlas(int width) : width_(width) {}

    // Adds a tile; its place in the order of adding is its number.
    void Add(QImage tile);
    size_t Count() const { return tiles_.size(); }

    // The packed picture (black where no tile lies) and each tile's top-left corner in it,
    // by number. The atlas is empty afterwards.
    QImage Pack(std::vector<QPoint>& places);

private:
    int width_;
    std::vector<QImage> tiles_;
    int64_t pixels_ = 0;
};

}  // namespace recplay
