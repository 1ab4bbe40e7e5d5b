/*
 * Compresses a picture to JPEG with TurboJPEG, reusing one compressor handle per thread.
 */
#include "writer/jpegencoder.h"

#include <turbojpeg.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace recplay {

namespace {

struct HandleDeleter {
    void operator()(void* h) const { tjDestroy(h); }
};

// One compressor per thread, made on first use.
tjhandle Compressor() {
    // The handle is made once per thread and destroyed with the thread. If initialisation failed,
    // it stays null and every call on that thread throws.
    thread_local std::unique_ptr<void, HandleDeleter> handle(tjInitCompress());
    if (!handle) throw std::runtime_error("EncodeJpeg: TurboJPEG cannot be initialised");
    return handle.get();
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const QImage& picture, int quality) {
    if (picture.isNull()) throw std::invalid_argument("EncodeJpeg: empty picture");
    if (quality < 1 || quality > 100)
        throw std::invalid_argument("EncodeJpeg: quality outside 1 to 100");
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    tjhandle tj = Compressor();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Format_RGB32 lies in memory as B, G, R, X on a little-endian machine.
    const int rc = tjCompress2(tj, image.constBits(), image.width(),
                               static_cast<int>(image.bytesPerLine()), image.height(), TJPF_BGRX,
                               &jpeg, &size, TJSAMP_444, quality, TJFLAG_ACCURATEDCT);
    // TurboJPEG allocates the output buffer itself. It is freed on failure too, and on success
    // only after its bytes are copied into the vector.
    if (rc != 0) {
        tjFree(jpeg);
        throw std::runtime_error(std::string("EncodeJpeg: ") + tjGetErrorStr2(tj));
    }
    std::vector<uint8_t> out(jpeg, jpeg + size);
    tjFree(jpeg);
    return out;
}

}  // namespace recplay
