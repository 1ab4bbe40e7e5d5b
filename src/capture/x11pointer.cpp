/*
 * Follows the mouse pointer for the recording: its position, its shape and, when asked, its button
 * presses. Create subscribes to XFIXES cursor-change notices and XInput raw button presses on the
 * root window, turning absent extensions into warnings. HandleEvent takes the events the display
 * loop reads: it marks the shape stale on a change and queues clicks, which TakeClicks hands over.
 * Read returns the current CursorState, fetching a new picture only when the shape is stale and
 * otherwise asking only for the position. Recent shapes are kept by serial, so a returning cursor
 * is not converted again.
 */
#include "capture/x11pointer.h"

#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <utility>

#include "writer/cursorshapes.h"
#include "writer/iconencoder.h"

namespace recplay {

namespace {

// Shapes kept for a return of their serial (an arrow, an I-beam, a hand, ...).
constexpr size_t kKeptShapes = 32;
// The largest cursor the recording takes.
constexpr int kLargestCursor = 1024;

}  // namespace

Result<std::unique_ptr<X11Pointer>> X11Pointer::Create(X11Display& display, bool cursor,
                                                       bool clicks) {
    std::unique_ptr<X11Pointer> p(new X11Pointer(display));
    xcb_connection_t* c = display.Connection();
    const X11Extensions& e = display.Extensions();
    p->cursor_ = cursor;
    p->clicks_ = clicks;
    if (cursor && e.xfixes) {
        // Notices come only when the displayed cursor changes, not when it moves.
        xcb_xfixes_select_cursor_input(c, display.Root(),
                                       XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    } else if (cursor) {
        // Without XFIXES, Read draws a built-in arrow at the queried position.
        p->warnings_.push_back("the X server has no XFIXES extension: the cursor is an arrow");
    }
    if (clicks && e.input) {
        // An XInput event mask is a header followed by mask_len 32-bit words; this struct lays the
        // single mask word right after the header.
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } select{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
        XcbPointer<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_input_xi_select_events_checked(c, display.Root(), 1, &select.head)));
        // A refused selection is an error, unlike a missing extension, which only warns.
        if (error) return X11Failure("the X server refused to report button presses");
    } else if (clicks) {
        // Cleared so HandleEvent queues nothing.
        p->clicks_ = false;
        p->warnings_.push_back("the X server has no XInput 2.1: no click is recorded");
    }
    return p;
}

bool X11Pointer::HandleEvent(const xcb_generic_event_t* event) {
    const X11Extensions& e = display_.Extensions();
    // The high bit marks events sent by another client and is masked off before comparing.
    const uint8_t type = event->response_type & 0x7f;
    if (e.xfixes && type == e.xfixesEvent + XCB_XFIXES_CURSOR_NOTIFY) {
        const auto* n = reinterpret_cast<const xcb_xfixes_cursor_notify_event_t*>(event);
        // A notice about the shape already held does not force a fetch.
        if (!shape_ || shape_->serial != n->cursor_serial) shapeStale_ = true;
        return true;
    }
    // XInput 2 events arrive as generic events, recognised by the opcode they carry rather than by
    // an event number.
    if (type != XCB_GE_GENERIC) return false;
    const auto* g = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (!e.input || g->extension != e.inputOpcode) return false;
    // Other XInput events are consumed but ignored.
    if (g->event_type != XCB_INPUT_RAW_BUTTON_PRESS) return true;
    const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
    // Buttons 4 to 7 turn the wheel; 8 and up are a mouse's extra buttons: not clicks.
    if (!clicks_ || press->detail < 1 || press->detail > 3) return true;
    CapturedClick click;
    click.time = CaptureClock::now();
    click.button = static_cast<int>(press->detail);
    bool onScreen = false;
    // Raw events carry no position, so the pointer is queried; the position is the one at the time
    // the event is handled.
    Result<QPoint> where = QueryPosition(onScreen);
    // A failed query, or a press while the pointer is on another screen, drops the click without
    // an error.
    if (!where || !onScreen) return true;
    click.position = *where;
    pressed_.push_back(click);
    return true;
}

std::vector<CapturedClick> X11Pointer::TakeClicks() {
    // Hands over the queue and leaves it empty, so each click is taken once.
    return std::exchange(pressed_, {});
}

Result<QPoint> X11Pointer::QueryPosition(bool& onScreen) {
    xcb_connection_t* c = display_.Connection();
    XcbPointer<xcb_query_pointer_reply_t> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, display_.Root()), nullptr));
    if (!reply) {
        if (Status s = display_.Health(); !s) return s.error();
        return X11Failure("the X server did not say where the pointer is");
    }
    onScreen = reply->same_screen;
    return QPoint(reply->root_x, reply->root_y);
}

Result<std::shared_ptr<const CursorShape>> X11Pointer::FetchShape(QPoint& position) {
    xcb_connection_t* c = display_.Connection();
    XcbPointer<xcb_xfixes_get_cursor_image_reply_t> reply(
        xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
    if (!reply) {
        if (Status s = display_.Health(); !s) return s.error();
        return X11Failure("the X server did not give the cursor's picture");
    }
    // The cursor image reply carries the pointer's position, so no separate query is needed.
    position = QPoint(reply->x, reply->y);
    // A serial seen before returns the stored shape without converting it again.
    for (const auto& kept : shapes_)
        if (kept->serial == reply->cursor_serial) return kept;
    const int w = reply->width, h = reply->height;
    auto shape = std::make_shared<CursorShape>();
    shape->serial = reply->cursor_serial;
    // A size outside 1 to 1024, or a reply with fewer words than pixels, cannot be held.
    if (w < 1 || h < 1 || w > kLargestCursor || h > kLargestCursor ||
        xcb_xfixes_get_cursor_image_cursor_image_length(reply.get()) < int64_t{w} * h) {
        // A shape the recording cannot hold (or none): a transparent pixel stands for it.
        shape->image = QImage(1, 1, QImage::Format_ARGB32);
        shape->image.fill(Qt::transparent);
    } else {
        // XFIXES gives premultiplied ARGB, one 32-bit word a pixel.
        const QImage premultiplied(
            reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(reply.get())),
            w, h, w * 4, QImage::Format_ARGB32_Premultiplied);
        // Converted so the recording gets straight, not premultiplied, alpha.
        shape->image = premultiplied.convertToFormat(QImage::Format_ARGB32);
        // The hot spot is kept inside the picture, so a hot spot at 40 on a 32-wide cursor becomes
        // 31.
        shape->hotSpot = QPoint(std::min<int>(reply->xhot, w - 1), std::min<int>(reply->yhot, h - 1));
        if (w > kMaxIconSide || h > kMaxIconSide) {
            // A large cursor (an accessibility setting, a high-density screen) is recorded
            // smaller, with its hot spot where it was on the picture.
            shape->image = shape->image.scaled(kMaxIconSide, kMaxIconSide, Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation);
            // Scaled in proportion, multiplying before dividing: with side S, a hot spot at (128,
            // 64) on a 256 by 256 cursor moves to (S/2, S/4).
            shape->hotSpot = QPoint(shape->hotSpot.x() * shape->image.width() / w,
                                    shape->hotSpot.y() * shape->image.height() / h);
        }
    }
    shapes_.push_back(shape);
    // The oldest is dropped once more than kKeptShapes are held; the shape in use stays alive
    // through shape_.
    if (shapes_.size() > kKeptShapes) shapes_.pop_front();
    return std::shared_ptr<const CursorShape>(shape);
}

Result<CursorState> X11Pointer::Read() {
    CursorState state;
    // Cursor off: a default CursorState with no shape.
    if (!cursor_) return state;
    QPoint position;
    if (!display_.Extensions().xfixes) {
        bool onScreen = false;
        Result<QPoint> where = QueryPosition(onScreen);
        if (!where) return where.error();
        // The arrow is made once and kept, with a fixed serial of 1.
        if (!shape_) {
            auto arrow = std::make_shared<CursorShape>();
            arrow->serial = 1;
            arrow->image = MakeArrowCursor();
            arrow->hotSpot = kArrowHotSpot;
            shape_ = arrow;
        }
        state.visible = onScreen;
        position = *where;
    } else if (shapeStale_ || !shape_) {
        shapeStale_ = false;
        Result<std::shared_ptr<const CursorShape>> shape = FetchShape(position);
        if (!shape) return shape.error();
        shape_ = *shape;
        state.visible = true;
    } else {
        bool onScreen = false;
        Result<QPoint> where = QueryPosition(onScreen);
        if (!where) return where.error();
        state.visible = onScreen;
        position = *where;
    }
    state.position = position;
    // A cursor off this screen carries no shape.
    if (state.visible) state.shape = shape_;
    return state;
}

}  // namespace recplay
