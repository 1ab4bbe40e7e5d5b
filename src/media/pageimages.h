#pragma once
// The pictures of the share page in formats every browser decodes: lossless WebP, and PNG for
// the rare picture wider or higher than WebP allows.

#include <QImage>
#include <cstdint>
#include <vector>

namespace recplay {

// What a picture of the page is, as the page's image table names it.
enum class PageImageKind : uint8_t { Jpeg = 0, Png = 1, Webp = 2 };

struct PageImage {
    PageImageKind kind = PageImageKind::Webp;
    std::vector<uint8_t> bytes;
};

// A lossless file of the picture: RGB32 pictures are opaque, ARGB32 ones (premultiplied or
// not) keep their transparency. Throws std::runtime_error when the picture cannot be coded.
PageImage EncodeLosslessImage(const QImage& picture);

}  // namespace recplay
