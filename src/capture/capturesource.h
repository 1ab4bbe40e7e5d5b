#pragma once
// The seam between `recpack record` and what captures the screen (X11 through XCB, the
// Wayland screen-cast portal through PipeWire). A capture source delivers, at each tick of
// the recorder, the picture of its target with the areas that changed since the previous
// tick (or "unknown"), the cursor's position and shape, and the clicks since the previous
// tick. Sound is captured apart from it (capture/soundcapture.h), for every source alike.
//
// What the recorder does with a source:
//  1. Start(target, options): the picture size is fixed from then on (FrameSize()). An error
//     (no display, a region outside the screen, no such window, the person cancelled the
//     choice) ends the command before any file is made.
//  2. Ticks at start + k × interval on CaptureClock. While it waits for the next tick it
//     polls EventDescriptor() and calls HandleEvents() when that is readable, so that a
//     source can see clicks when they happen. At each tick it calls Grab() once: inside the
//     `changed` areas (the whole picture when unknown) the picture is compared with the
//     previous one in square blocks, only the blocks that really differ become tiles, and
//     the tiles (copied out of the picture), the cursor and the clicks go to the encoder
//     thread. A Grab() that returns after later ticks have passed leaves those ticks as
//     frames that repeat the previous picture: the timeline never shifts.
//  3. While recording is paused the recorder does not call Grab(); the changes of the
//     pause arrive with the next Grab() (a source accumulates them), and clicks whose time
//     lies in the pause are dropped by the recorder.
//  4. Stop() at the end, also after an error of Grab() or HandleEvents() (either ends the
//     recording with what was recorded until then: the display went away, the window was
//     closed).
// All calls come from the recorder's one capture thread. A source that receives pictures
// on threads of its own hands them over to Grab() under a lock of its own.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/result.h"

namespace recplay {

// The monotonic clock (CLOCK_MONOTONIC) every capture time is read on.
using CaptureClock = std::chrono::steady_clock;

// What is recorded.
struct CaptureTarget {
    enum class Kind {
        WholeScreen,  // everything the screen shows, all monitors
        Monitor,      // one monitor: `monitor`, an index into ListMonitors()
        Region,       // `region`, in the whole screen's coordinates
        Window,       // the window `window` (the system's id), followed as it moves
        Select,       // the person picks a window or drags a rectangle
    };
    Kind kind = Kind::WholeScreen;
    int monitor = 0;
    QRect region;
    uint64_t window = 0;
};

// One monitor of the screen.
struct MonitorInfo {
    std::string name;  // the output's name, "HDMI-1"
    QRect area;        // in the whole screen's coordinates
    bool primary = false;
};

// What a source records besides the picture; a source need not look for what is off.
struct CaptureOptions {
    bool cursor = true;
    bool clicks = true;
};

// One cursor shape. A source makes one object per shape and hands out the same object for
// as long as that shape shows, so that the recorder writes a shape only when its serial
// changes.
struct CursorShape {
    uint64_t serial = 0;  // the source's number for this shape; another shape, another serial
    QImage image;         // ARGB32 with its alpha, not premultiplied
    QPoint hotSpot;       // the point of the image that `CursorState::position` names
};

// The cursor at one tick.
struct CursorState {
    bool visible = false;  // false: hidden, on another screen, or not known
    QPoint position;       // the hot spot, in picture coordinates (may lie outside the picture)
    std::shared_ptr<const CursorShape> shape;  // the shape shown; set when visible
};

// One mouse button press.
struct CapturedClick {
    CaptureClock::time_point time;  // when it was seen
    QPoint position;                // where the pointer was, in picture coordinates
    int button = 1;                 // 1 left, 2 middle, 3 right
};

// What a source delivers at one tick.
struct CapturedFrame {
    // The whole picture of the target: RGB32, FrameSize(). Owned by the source and valid
    // until the next Grab() or Stop().
    const QImage* picture = nullptr;
    // false: any pixel may have changed since the previous Grab() (always so for the first).
    bool changesKnown = false;
    // When known: the areas (picture coordinates, clipped to it, may overlap) outside which
    // nothing changed since the previous Grab(); none: nothing changed. Pixels inside them
    // may be unchanged too.
    std::vector<QRect> changed;
    CursorState cursor;
    // The presses since the previous Grab(), oldest first, those outside the picture too.
    std::vector<CapturedClick> clicks;
};

// A screen capture; see the top of this file for how the recorder uses it.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;

    // The monitors of the screen, for --list-sources and Kind::Monitor; an empty list where
    // the system does not say.
    virtual Result<std::vector<MonitorInfo>> ListMonitors() = 0;

    // Begins capturing the target. On success FrameSize() is fixed for the recording.
    virtual Status Start(const CaptureTarget& target, const CaptureOptions& options) = 0;

    virtual QSize FrameSize() const = 0;
    // What is recorded, in words, for the recorder's first line ("screen :1, 1920 x 1080").
    virtual std::string Description() const = 0;
    // Lines the recorder prints once after Start(): what this source cannot record here
    // ("no clicks are recorded"). None by default.
    virtual std::vector<std::string> Notices() const { return {}; }

    // A file descriptor that is readable when HandleEvents() has something to do, or -1.
    virtual int EventDescriptor() const { return -1; }
    // Handles the events that arrived (clicks, moves of the followed window).
    virtual Status HandleEvents() { return {}; }

    // The picture now, with what changed since the previous Grab().
    virtual Result<CapturedFrame> Grab() = 0;

    // Ends the capture; no call but the destructor follows.
    virtual void Stop() = 0;
};

}  // namespace recplay
