/*
 * Copies rectangles of the root window into a caller's RGB32 picture. Open tries to make a private
 * System V shared segment sized for the largest total area and attach it to the server; otherwise
 * it leaves the reader in GetImage mode. Read checks every area against the screen and the
 * picture, then takes the shared or the plain path. Both paths end in CopyScreenPixels, which sets
 * the top byte as it copies. The destructor detaches the segment on the server before unmapping it
 * locally.
 */
#include "capture/x11picturereader.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstring>

namespace recplay {

namespace {

// A plane mask with every bit set asks for all bit planes of each pixel.
constexpr uint32_t kAllPlanes = ~0u;

int64_t Bytes(const QRect& r) {
    // Four bytes a pixel, widened to 64 bits first so a large area cannot overflow int: 40000 by
    // 40000 gives 6,400,000,000 bytes.
    return int64_t{r.width()} * r.height() * 4;
}

}  // namespace

void CopyScreenPixels(const uint8_t* pixels, int stride, int width, int height, QImage& picture,
                      QPoint at) {
    for (int y = 0; y < height; ++y) {
        // The row offset is computed in 64 bits for the same reason; stride is the source's bytes
        // per row.
        const auto* from = reinterpret_cast<const uint32_t*>(pixels + int64_t{y} * stride);
        auto* to = reinterpret_cast<uint32_t*>(picture.scanLine(at.y() + y)) + at.x();
        // Setting the top byte to 0xff gives RGB32's required opaque value whatever the source
        // held there.
        for (int x = 0; x < width; ++x) to[x] = from[x] | 0xff000000u;
    }
}

std::unique_ptr<X11PictureReader> X11PictureReader::Open(X11Display& display, int64_t largest) {
    std::unique_ptr<X11PictureReader> reader(new X11PictureReader(display));
    if (!display.Extensions().shm) return reader;
    // At least one pixel, so a zero size still makes a segment.
    const int64_t capacity = std::max<int64_t>(largest, 1) * 4;
    // IPC_PRIVATE gives a new segment each time; mode 0600 lets only the owning user read and
    // write it.
    const int id = shmget(IPC_PRIVATE, static_cast<size_t>(capacity), IPC_CREAT | 0600);
    if (id < 0) return reader;
    void* memory = shmat(id, nullptr, 0);
    xcb_connection_t* c = display.Connection();
    bool attached = false;
    uint32_t segment = 0;
    // shmat reports failure as (void*)-1, not null.
    if (memory != reinterpret_cast<void*>(-1)) {
        segment = xcb_generate_id(c);
        XcbPointer<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_shm_attach_checked(c, segment, id, 0)));
        attached = !error;
    }
    // Marked for removal now: it goes when both sides have let go of it, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached) {
        // A local mapping made before a refused attach is undone.
        if (memory != reinterpret_cast<void*>(-1)) shmdt(memory);
        return reader;
    }
    reader->segment_ = segment;
    reader->memory_ = static_cast<uint8_t*>(memory);
    reader->capacity_ = capacity;
    return reader;
}

X11PictureReader::~X11PictureReader() {
    // Nothing was attached, so the GetImage path has nothing to release.
    if (!segment_) return;
    xcb_shm_detach(display_.Connection(), segment_);
    // Flushed before shmdt so the detach request reaches the server.
    xcb_flush(display_.Connection());
    shmdt(memory_);
}

Status X11PictureReader::Read(const std::vector<QRect>& areas, QPoint origin, QImage& picture) {
    for (const QRect& r : areas)
        if (!display_.ScreenArea().contains(r) || !picture.rect().contains(r.translated(-origin)))
            return X11Failure("an area to read lies outside the screen or the picture");
    return segment_ ? ReadShared(areas, origin, picture) : ReadPlain(areas, origin, picture);
}

Status X11PictureReader::ReadShared(const std::vector<QRect>& areas, QPoint origin,
                                    QImage& picture) {
    xcb_connection_t* c = display_.Connection();
    size_t next = 0;
    // When the areas together exceed the segment, they are read in several batches, each reusing
    // the segment from offset 0.
    while (next < areas.size()) {
        // As many areas as the segment holds side by side, asked for at once.
        struct Pending {
            QRect area;
            int64_t offset;
            xcb_shm_get_image_cookie_t cookie;
        };
        std::vector<Pending> batch;
        int64_t used = 0;
        while (next < areas.size()) {
            const QRect& r = areas[next];
            // An area that can never fit is refused here; without this, the inner loop would break
            // with an empty batch and the outer loop would never advance.
            if (Bytes(r) > capacity_) return X11Failure("an area is larger than the picture");
            if (used + Bytes(r) > capacity_) break;
            // Each image lands at its own offset, so all requests of a batch can be outstanding at
            // once.
            batch.push_back({r, used,
                             xcb_shm_get_image(c, display_.Root(), r.x(), r.y(), r.width(),
                                               r.height(), kAllPlanes, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                               segment_, static_cast<uint32_t>(used))});
            used += Bytes(r);
            ++next;
        }
        bool failed = false;
        // Every reply is still collected after a failure, so no cookie of the batch is left
        // unread.
        for (const Pending& p : batch) {
            XcbPointer<xcb_shm_get_image_reply_t> reply(
                xcb_shm_get_image_reply(c, p.cookie, nullptr));
            if (!reply) {
                failed = true;
                continue;
            }
            // Each image is read from its offset with a stride of width*4 bytes.
            CopyScreenPixels(memory_ + p.offset, p.area.width() * 4, p.area.width(),
                             p.area.height(), picture, p.area.topLeft() - origin);
        }
        if (failed) {
            if (Status s = display_.Health(); !s) return s;
            return X11Failure("the X server refused to give a picture of the screen");
        }
    }
    return {};
}

Status X11PictureReader::ReadPlain(const std::vector<QRect>& areas, QPoint origin,
                                   QImage& picture) {
    xcb_connection_t* c = display_.Connection();
    for (const QRect& r : areas) {
        // A tall area goes in bands, so that no one reply is huge.
        const int bandRows = std::max(1, (4 << 20) / std::max(1, r.width() * 4));
        for (int y = r.top(); y <= r.bottom(); y += bandRows) {
            // The last band is shorter: a 1080-row area with 546-row bands reads 546 rows, then
            // 534.
            const int rows = std::min(bandRows, r.bottom() + 1 - y);
            XcbPointer<xcb_get_image_reply_t> reply(xcb_get_image_reply(
                c,
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, display_.Root(), r.x(), y, r.width(),
                              rows, kAllPlanes),
                nullptr));
            if (!reply) {
                if (Status s = display_.Health(); !s) return s;
                return X11Failure("the X server refused to give a picture of the screen");
            }
            // A reply shorter than the rows asked for is rejected before the copy could read past
            // its end.
            if (xcb_get_image_data_length(reply.get()) < int64_t{r.width()} * rows * 4)
                return X11Failure("the X server gave a short picture");
            CopyScreenPixels(xcb_get_image_data(reply.get()), r.width() * 4, r.width(), rows,
                             picture, QPoint(r.x(), y) - origin);
        }
    }
    return {};
}

}  // namespace recplay
