#pragma once
// The X pointer: its position, the cursor's shapes (XFIXES, fetched only when the shape
// changes and kept by serial) and the button presses (XInput 2 raw events on the root
// window, which arrive whatever window holds a grab).

#include <xcb/xcb.h>

#include <QPoint>
#include <deque>
#include <memory>
#include <vector>

#include "capture/capturesource.h"
#include "capture/x11display.h"
#include "container/result.h"

namespace recplay {

class X11Pointer {
public:
    // Watches the cursor's shape when `cursor` and the presses when `clicks` is set; a server
    // without XFIXES shows an arrow, one without XInput 2.1 records no click (with a warning
    // in Warnings()).
    static Result<std::unique_ptr<X11Pointer>> Create(X11Display& display, bool cursor,
                                                      bool clicks);

    // Takes an event of the display: true when it was one of the pointer's.
    bool HandleEvent(const xcb_generic_event_t* event);

    // The cursor now, in root coordinates.
    Result<CursorState> Read();
    // The presses since the previous call (root coordinates), oldest first.
    std::vector<CapturedClick> TakeClicks();
    // What the server lacks, in words; empty when nothing.
    const std::vector<std::string>& Warnings() const { return warnings_; }

private:
    explicit X11Pointer(X11Display& display) : display_(display) {}
    Result<std::shared_ptr<const CursorShape>> FetchShape(QPoint& position);
    Result<QPoint> QueryPosition(bool& onScreen);

    X11Display& display_;
    bool cursor_ = false, clicks_ = false;
    bool shapeStale_ = true;
    std::shared_ptr<const CursorShape> shape_;
    std::deque<std::shared_ptr<const CursorShape>> shapes_;  // recent shapes, newest last
    std::vector<CapturedClick> pressed_;
    std::vector<std::string> warnings_;
};

}  // namespace recplay
