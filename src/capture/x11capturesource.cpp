/*
 * Captures from an X display. Start turns a target (the screen, a monitor, a region, a window, or
 * one the person selects) into area_ and sets up the picture, the pixel reader, the DAMAGE tracker
 * when the server has that extension, and the pointer. Each Grab then drains X events, follows a
 * window that moved, reads the whole visible area or only the damaged rectangles into the one
 * picture_ it keeps, and returns that picture with the cursor and clicks moved into area-relative
 * coordinates. Start must come before Grab, and Stop releases what Start made.
 */
#include "capture/x11capturesource.h"

#include <xcb/xcb.h>

#include <cstdio>

#include "capture/x11geometry.h"
#include "capture/x11select.h"

namespace recplay {

namespace {

// Damaged areas are read one request each up to this many; more are read as the rectangle
// around them, which costs less than many small requests.
constexpr size_t kMostAreasRead = 16;

std::string SizeText(QSize s) {
    return std::to_string(s.width()) + " x " + std::to_string(s.height());
}

std::string PlaceText(const QRect& r) {
    return SizeText(r.size()) + " at " + std::to_string(r.x()) + "," + std::to_string(r.y());
}

// Sixteen bytes hold "0x", eight hex digits and the terminator.
std::string Hex(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

}  // namespace

Result<std::unique_ptr<X11CaptureSource>> X11CaptureSource::Connect(const std::string& name) {
    Result<std::unique_ptr<X11Display>> display = X11Display::Connect(name);
    if (!display) return display.error();
    return std::unique_ptr<X11CaptureSource>(new X11CaptureSource(std::move(*display)));
}

Result<std::vector<MonitorInfo>> X11CaptureSource::ListMonitors() {
    return ListX11Monitors(*display_);
}

Status X11CaptureSource::Start(const CaptureTarget& given, const CaptureOptions& options) {
    CaptureTarget target = given;
    // A selected target replaces the given one; a selection that still says Select falls through
    // to the whole screen below.
    if (target.kind == CaptureTarget::Kind::Select) {
        Result<CaptureTarget> chosen = SelectX11Target(*display_);
        if (!chosen) return chosen.error();
        target = *chosen;
    }
    const QRect screen = display_->ScreenArea();
    const std::string of = " of the X display " + display_->Name();
    switch (target.kind) {
        case CaptureTarget::Kind::WholeScreen:
        case CaptureTarget::Kind::Select:
            area_ = screen;
            description_ = "the screen" + of + ", " + SizeText(area_.size());
            break;
        case CaptureTarget::Kind::Monitor: {
            Result<std::vector<MonitorInfo>> monitors = ListMonitors();
            if (!monitors) return monitors.error();
            if (target.monitor < 0 || target.monitor >= static_cast<int>(monitors->size()))
                return Unsupported(Structure::None,
                                   "no monitor " + std::to_string(target.monitor) + ": the screen" +
                                       of + " has " + std::to_string(monitors->size()) +
                                       " (--list-sources lists them)");
            const MonitorInfo& m = (*monitors)[static_cast<size_t>(target.monitor)];
            area_ = m.area;
            description_ = "monitor " + std::to_string(target.monitor) + " (" + m.name + ")" + of +
                           ", " + PlaceText(area_);
            break;
        }
        case CaptureTarget::Kind::Region:
            // The region must be non-empty and lie wholly on the screen; a window, by contrast,
            // may reach past the screen's edges.
            if (target.region.isEmpty() || !screen.contains(target.region))
                return Unsupported(Structure::None, "the region " + PlaceText(target.region) +
                                                        " does not lie inside the screen" + of +
                                                        " (" + SizeText(screen.size()) + ")");
            area_ = target.region;
            description_ = "the region " + PlaceText(area_) + of;
            break;
        case CaptureTarget::Kind::Window: {
            // Window ids on the X protocol are 32 bits wide, so anything larger or zero is
            // rejected before the cast.
            if (target.window == 0 || target.window > UINT32_MAX)
                return Unsupported(Structure::None, "no window " + Hex(uint32_t(target.window)) + of);
            window_ = static_cast<uint32_t>(target.window);
            Result<QRect> area = X11WindowArea(*display_, window_);
            if (!area) return area.error();
            xcb_connection_t* c = display_->Connection();
            XcbPointer<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window_),
                                                nullptr));
            // An unmapped window, or one whose attributes cannot be read, is refused.
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                return Unsupported(Structure::None,
                                   "the window " + Hex(window_) + " is not shown on the screen");
            area_ = *area;
            description_ = "the window " + Hex(window_) + of + ", " + SizeText(area_.size());
            break;
        }
    }
    size_ = area_.size();
    // Starting black means the parts of area_ that are never read (off the screen) show black.
    picture_ = QImage(size_, QImage::Format_RGB32);
    picture_.fill(Qt::black);
    reader_ = X11PictureReader::Open(*display_, int64_t{size_.width()} * size_.height());
    // Without DAMAGE, damage_ stays null and every Grab reads the whole visible area.
    if (display_->Extensions().damage) {
        Result<std::unique_ptr<X11DamageTracker>> damage = X11DamageTracker::Create(*display_);
        if (!damage) return damage.error();
        damage_ = std::move(*damage);
    }
    Result<std::unique_ptr<X11Pointer>> pointer =
        X11Pointer::Create(*display_, options.cursor, options.clicks);
    if (!pointer) return pointer.error();
    pointer_ = std::move(*pointer);
    // Sends the setup requests now; first_ makes the next Grab read everything.
    xcb_flush(display_->Connection());
    first_ = true;
    return display_->Health();
}

std::vector<std::string> X11CaptureSource::Notices() const {
    std::vector<std::string> w;
    if (reader_ && !reader_->SharedMemory())
        w.push_back("no shared memory with the X server (MIT-SHM): pictures come the slow way");
    if (!display_->Extensions().damage)
        w.push_back("the X server has no DAMAGE extension: every picture is compared whole");
    if (pointer_) w.insert(w.end(), pointer_->Warnings().begin(), pointer_->Warnings().end());
    return w;
}

int X11CaptureSource::EventDescriptor() const {
    return xcb_get_file_descriptor(display_->Connection());
}

Status X11CaptureSource::HandleEvents() {
    xcb_connection_t* c = display_->Connection();
    // Takes only events already queued, without blocking; the damage tracker consumes its own, and
    // every other event goes to the pointer.
    while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        if (damage_ && damage_->HandleEvent(event.get())) continue;
        if (pointer_) pointer_->HandleEvent(event.get());
    }
    return display_->Health();
}

// Only the position is followed: the size, and with it picture_, stays as Start set it. When the
// window's area cannot be read, a display failure is reported ahead of the window having closed.
Status X11CaptureSource::Follow(bool& moved) {
    moved = false;
    if (!window_) return {};
    Result<QRect> area = X11WindowArea(*display_, window_);
    if (!area) {
        if (Status s = display_->Health(); !s) return s;
        return X11Failure("the window " + Hex(window_) + " was closed");
    }
    if (area->topLeft() != area_.topLeft()) {
        moved = true;
        area_.moveTopLeft(area->topLeft());
    }
    return {};
}

Result<CapturedFrame> X11CaptureSource::Grab() {
    if (!reader_) return X11Failure("the capture was not started");
    if (Status s = HandleEvents(); !s) return s.error();
    bool moved = false;
    if (Status s = Follow(moved); !s) return s.error();

    CapturedFrame frame;
    // For a window at x -100 that is 800 wide, the visible part starts at 0 and is 700 wide.
    const QRect visible = area_.intersected(display_->ScreenArea());
    std::vector<QRect> read;
    std::vector<QRect> damaged;
    if (damage_) {
        // Damage is taken on every frame, even when everything is read, so that old areas do not
        // carry into later frames.
        Result<std::vector<QRect>> taken = damage_->Take();
        if (!taken) return taken.error();
        damaged = std::move(*taken);
    }
    if (first_ || moved || !damage_) {
        // Whatever lay outside the screen before shows black now.
        if (moved) picture_.fill(Qt::black);
        if (!visible.isEmpty()) read.push_back(visible);
        frame.changesKnown = false;
    } else {
        QRect around;
        for (const QRect& d : damaged) {
            const QRect inside = d.intersected(visible);
            if (inside.isEmpty()) continue;
            read.push_back(inside);
            around = around.united(inside);
            frame.changed.push_back(inside.translated(-area_.topLeft()));
        }
        // For example, with 20 damaged areas a single read of their bounding rectangle replaces
        // the 20 reads, while frame.changed still lists all 20.
        if (read.size() > kMostAreasRead) read.assign(1, around);
        frame.changesKnown = true;
    }
    first_ = false;
    if (!read.empty())
        if (Status s = reader_->Read(read, area_.topLeft(), picture_); !s) return s.error();

    // pointer_ was created by Start, which also made reader_, so the check on reader_ above covers
    // it.
    Result<CursorState> cursor = pointer_->Read();
    if (!cursor) return cursor.error();
    frame.cursor = std::move(*cursor);
    frame.cursor.position -= area_.topLeft();
    frame.clicks = pointer_->TakeClicks();
    for (CapturedClick& click : frame.clicks) click.position -= area_.topLeft();
    // The frame points at the one picture kept here, which the next Grab updates in place.
    frame.picture = &picture_;
    return frame;
}

// After Stop, reader_ is null, so Grab reports that the capture was not started; the flush sends
// the release requests made by the destructors.
void X11CaptureSource::Stop() {
    pointer_.reset();
    damage_.reset();
    reader_.reset();
    xcb_flush(display_->Connection());
}

}  // namespace recplay
