#include "media/pageimages.h"

#include <webp/encode.h>

#include <QBuffer>
#include <stdexcept>

namespace recplay {

namespace {

// libwebp's effort for lossless pictures (0 fastest … 9 smallest). At 7 a real 100 s screen
// recording's page was 7 % smaller than at 5 for a third more time, and its pictures decode a
// little faster in a browser; 9 took twenty times as long for 0.5 % less.
constexpr int kWebpEffort = 7;

std::vector<uint8_t> EncodeWebp(const QImage& bgra) {
    WebPConfig config;
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, kWebpEffort))
        throw std::runtime_error("the WebP encoder cannot be set up");
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw std::runtime_error("the WebP encoder cannot be set up");
    picture.use_argb = 1;
    picture.width = bgra.width();
    picture.height = bgra.height();
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // Qt's 32-bit pictures lie in memory as B, G, R, A on a little-endian machine.
    const bool ok = WebPPictureImportBGRA(&picture, bgra.constBits(),
                                          static_cast<int>(bgra.bytesPerLine())) &&
                    WebPEncode(&config, &picture);
    std::vector<uint8_t> bytes;
    if (ok) bytes.assign(writer.mem, writer.mem + writer.size);
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    if (!ok) throw std::runtime_error("the WebP encoder refused a picture");
    return bytes;
}

std::vector<uint8_t> EncodePng(const QImage& picture) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) throw std::runtime_error("a picture cannot be coded as PNG");
    return {data.begin(), data.end()};
}

}  // namespace

PageImage EncodeLosslessImage(const QImage& picture) {
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "WebP import assumes B, G, R, A in memory");
    const bool alpha = picture.hasAlphaChannel();
    const QImage bgra = picture.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (bgra.width() > WEBP_MAX_DIMENSION || bgra.height() > WEBP_MAX_DIMENSION)
        return {PageImageKind::Png, EncodePng(bgra)};
    return {PageImageKind::Webp, EncodeWebp(bgra)};
}

}  // namespace recplay
