#pragma once
// JPEG files made with TurboJPEG.

#include <QImage>
#include <cstdint>
#include <vector>

namespace recplay {

// A baseline JFIF file of the picture at a quality of 1 … 100 (full-resolution chroma, which keeps
// the sharp colour edges of screen pictures).
std::vector<uint8_t> EncodeJpeg(const QImage& picture, int quality);

}  // namespace recplay
