#pragma once
// Pictures for a GIF: one palette made for a whole range of pictures (libavfilter's
// palettegen), and each picture mapped onto it with dithering (paletteuse).

#include <QImage>
#include <QList>
#include <memory>

namespace recplay {

// Collects the colours of RGB32 pictures of one size and makes a palette of at most 256.
class PaletteMaker {
public:
    PaletteMaker(int width, int height);
    ~PaletteMaker();
    void Add(const QImage& picture);
    // The palette of every picture added.
    QList<QRgb> Finish();

private:
    struct Graph;
    std::unique_ptr<Graph> g_;
    int64_t pts_ = 0;
};

// Maps RGB32 pictures onto a fixed palette with dithering: Format_Indexed8 pictures that
// carry the palette.
class PaletteMapper {
public:
    PaletteMapper(int width, int height, const QList<QRgb>& palette);
    ~PaletteMapper();
    QImage Map(const QImage& picture);

private:
    struct Graph;
    std::unique_ptr<Graph> g_;
    QList<QRgb> palette_;
    int64_t pts_ = 0;
};

}  // namespace recplay
