#pragma once
// Reads areas of the X screen into a picture: through a shared memory segment (MIT-SHM)
// where the server offers it, with plain GetImage requests otherwise.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <memory>
#include <vector>

#include "capture/x11display.h"
#include "container/result.h"

namespace recplay {

class X11PictureReader {
public:
    // A reader for areas of at most `largest` pixels in all at a time (more are read in
    // turns). Falls back to GetImage when the shared segment cannot be made or attached (a
    // server on another machine).
    static std::unique_ptr<X11PictureReader> Open(X11Display& display, int64_t largest);
    ~X11PictureReader();
    X11PictureReader(const X11PictureReader&) = delete;
    X11PictureReader& operator=(const X11PictureReader&) = delete;

    // Reads each area of the screen (root coordinates, inside the screen) into `picture`
    // (RGB32) at the area moved by -origin, which must lie inside the picture.
    Status Read(const std::vector<QRect>& areas, QPoint origin, QImage& picture);

    bool SharedMemory() const { return segment_ != 0; }

private:
    explicit X11PictureReader(X11Display& display) : display_(display) {}
    Status ReadShared(const std::vector<QRect>& areas, QPoint origin, QImage& picture);
    Status ReadPlain(const std::vector<QRect>& areas, QPoint origin, QImage& picture);

    X11Display& display_;
    uint32_t segment_ = 0;  // the server's id of the attached segment; 0: none
    uint8_t* memory_ = nullptr;
    int64_t capacity_ = 0;  // bytes
};

// Copies rows of 32-bit screen pixels into picture at `at`, with the unused top byte set
// so that the pixels are proper RGB32.
void CopyScreenPixels(const uint8_t* pixels, int stride, int width, int height, QImage& picture,
                      QPoint at);

}  // namespace recplay
