#pragma once
// Pictures that exercise the codings: gradients, flat areas, black (zero) pixels, white
// pixels and noise.

#include <QImage>
#include <cstdint>
#include <random>

namespace recplay::test {

// A picture with every kind of content in it; odd sizes exercise row padding.
inline QImage MixedPicture(int w, int h, uint32_t seed = 1) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            QRgb c;
            if (y < h / 3)
                c = qRgb(x * 255 / w, y * 255 / h, 128);
            else if (y < h / 2)
                c = x < w / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            else if (x < w / 3)
                c = qRgb(40, 90, 170);
            else
                c = qRgb(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF);
            line[x] = c;
        }
    }
    return image;
}

// Noise only: it compresses badly, so its coded form exceeds the scrambling threshold.
inline QImage NoisePicture(int w, int h, uint32_t seed = 7) {
    QImage image(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = 0xFF000000u | (rng() & 0xFFFFFF);
    }
    return image;
}

// A flat picture of one colour.
inline QImage FlatPicture(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

}  // namespace recplay::test
