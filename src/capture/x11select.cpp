/*
 * Lets the person pick a capture target by grabbing the pointer and keyboard on the root window
 * and reading events until a choice ends. Selection owns what must be undone: the crosshair
 * cursor, the XOR graphics context and the band last drawn, all released by its destructor
 * whichever way SelectX11Target returns. The loop remembers where the left button went down and
 * over which child of the root, redraws the band on each motion while the button is held, and on
 * release turns the distance moved into a region, a window or the whole screen.
 */
#include "capture/x11select.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace recplay {

namespace {

constexpr uint32_t kEscapeKeysym = 0xff1b;
constexpr uint16_t kCrosshairGlyph = 34;  // in the standard cursor font
constexpr int kDragPixels = 5;            // a shorter move is a click

// The key codes that give Escape.
std::vector<xcb_keycode_t> EscapeKeycodes(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Asks for the mapping of every keycode the server has, so that each key bound to Escape is
    // found, whatever the layout.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    XcbPointer<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr));
    std::vector<xcb_keycode_t> codes;
    // With no reply the list stays empty: Escape then cancels nothing, and the right button is the
    // only way out.
    if (!map || map->keysyms_per_keycode == 0) return codes;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int n = xcb_get_keyboard_mapping_keysyms_length(map.get());
    // The keysyms come as one flat array of keysyms_per_keycode entries per keycode, so index i
    // belongs to keycode min_keycode + i / per; with 4 per keycode, index 37 is min_keycode + 9. A
    // keycode bound to Escape at several levels is pushed more than once, which the std::find in
    // the loop does not mind.
    for (int i = 0; i < n; ++i)
        if (syms[i] == kEscapeKeysym)
            codes.push_back(static_cast<xcb_keycode_t>(setup->min_keycode +
                                                       i / map->keysyms_per_keycode));
    return codes;
}

// Grabs, the crosshair cursor and the rubber band's drawing state, undone when it ends.
class Selection {
public:
    explicit Selection(X11Display& display) : d_(display), c_(display.Connection()) {}
    // The band is erased first, while the graphics context still exists, so no inverted outline
    // stays on the screen; the final flush sends the ungrabs and frees at once rather than with
    // the next request.
    ~Selection() {
        EraseBand();
        xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
        xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        if (gc_) xcb_free_gc(c_, gc_);
        if (cursor_) xcb_free_cursor(c_, cursor_);
        xcb_flush(c_);
    }

    Status Grab() {
        const xcb_font_t font = xcb_generate_id(c_);
        // The X cursor font, opened by its 6-character name; in it each cursor glyph's mask is the
        // glyph after it, hence kCrosshairGlyph + 1. The font can be closed right away, as the
        // cursor no longer needs it.
        xcb_open_font(c_, font, 6, "cursor");
        cursor_ = xcb_generate_id(c_);
        xcb_create_glyph_cursor(c_, cursor_, font, font, kCrosshairGlyph, kCrosshairGlyph + 1, 0,
                                0, 0, 0xffff, 0xffff, 0xffff);
        xcb_close_font(c_, font);
        gc_ = xcb_generate_id(c_);
        const uint32_t values[] = {XCB_GX_XOR, 0xffffff, 2, XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
        xcb_create_gc(c_, gc_, d_.Root(),
                      XCB_GC_FUNCTION | XCB_GC_FOREGROUND | XCB_GC_LINE_WIDTH |
                          XCB_GC_SUBWINDOW_MODE,
                      values);
        // With owner_events false every press, release and motion comes to this client in root
        // coordinates, and the crosshair shows wherever the pointer goes. The cursor and GC made
        // above are freed by the destructor even when this grab fails.
        XcbPointer<xcb_grab_pointer_reply_t> pointer(xcb_grab_pointer_reply(
            c_,
            xcb_grab_pointer(c_, 0, d_.Root(),
                             XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION,
                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor_,
                             XCB_CURRENT_TIME),
            nullptr));
        if (!pointer || pointer->status != XCB_GRAB_STATUS_SUCCESS)
            return X11Failure("another program holds the pointer: cannot let you choose");
        // Without the keyboard Escape does not cancel; the right button still does.
        XcbPointer<xcb_grab_keyboard_reply_t> keyboard(xcb_grab_keyboard_reply(
            c_,
            xcb_grab_keyboard(c_, 1, d_.Root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                              XCB_GRAB_MODE_ASYNC),
            nullptr));
        (void)keyboard;
        return {};
    }

    void DrawBand(const QRect& r) {
        EraseBand();
        // A band under 2 pixels either way is not stored, so EraseBand's empty check has nothing
        // to undo for it.
        if (r.width() < 2 || r.height() < 2) return;
        band_ = r;
        Draw();
    }
    void EraseBand() {
        if (band_.isEmpty()) return;
        Draw();  // XOR twice restores the screen
        band_ = QRect();
    }

private:
    void Draw() {
        // X outlines a rectangle of width w over w + 1 pixels, so one is taken off: a band 5 wide
        // is drawn as 4 and covers exactly its 5 columns.
        const xcb_rectangle_t r{static_cast<int16_t>(band_.x()), static_cast<int16_t>(band_.y()),
                                static_cast<uint16_t>(band_.width() - 1),
                                static_cast<uint16_t>(band_.height() - 1)};
        xcb_poly_rectangle(c_, d_.Root(), gc_, 1, &r);
        xcb_flush(c_);
    }

    X11Display& d_;
    xcb_connection_t* c_;
    xcb_cursor_t cursor_ = 0;
    xcb_gcontext_t gc_ = 0;
    QRect band_;
};

// The rectangle with corners at a and b: the pixels from the one to the other, the other's
// row and column left out.
QRect Between(QPoint a, QPoint b) {
    // Corners (10, 20) and (15, 30) give x 10, y 20, width 5, height 10: columns 10 to 14 and rows
    // 20 to 29.
    return QRect(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
                 std::abs(b.y() - a.y()));
}

}  // namespace

Result<CaptureTarget> SelectX11Target(X11Display& display) {
    xcb_connection_t* c = display.Connection();
    const std::vector<xcb_keycode_t> escape = EscapeKeycodes(c);
    Selection selection(display);
    if (Status s = selection.Grab(); !s) return s.error();
    xcb_flush(c);

    bool pressed = false;
    QPoint from;
    xcb_window_t child = XCB_NONE;
    for (;;) {
        XcbPointer<xcb_generic_event_t> event(xcb_wait_for_event(c));
        if (!event) return X11Failure("the X display " + display.Name() + " went away");
        // The high bit marks an event sent by another client; masking it off handles such events
        // like the server's own.
        switch (event->response_type & 0x7f) {
            case XCB_KEY_PRESS: {
                const auto* k = reinterpret_cast<xcb_key_press_event_t*>(event.get());
                if (std::find(escape.begin(), escape.end(), k->detail) != escape.end())
                    return X11Failure("the choice was cancelled");
                break;
            }
            case XCB_BUTTON_PRESS: {
                const auto* b = reinterpret_cast<xcb_button_press_event_t*>(event.get());
                // Button 3 cancels at any time, even in the middle of a drag; buttons other than 1
                // and 3 are ignored.
                if (b->detail == 3) return X11Failure("the choice was cancelled");
                if (b->detail != 1) break;
                pressed = true;
                from = QPoint(b->root_x, b->root_y);
                // The root's child window under the pointer at the press, XCB_NONE over the bare
                // root; a click chooses from where it was pressed, not where it was released.
                child = b->child;
                break;
            }
            case XCB_MOTION_NOTIFY: {
                const auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(event.get());
                if (pressed) selection.DrawBand(Between(from, QPoint(m->root_x, m->root_y)));
                break;
            }
            case XCB_BUTTON_RELEASE: {
                const auto* b = reinterpret_cast<xcb_button_release_event_t*>(event.get());
                // A release with no left press before it, such as one left over from whatever
                // started the choice, is ignored.
                if (!pressed || b->detail != 1) break;
                const QPoint to(b->root_x, b->root_y);
                CaptureTarget target;
                // Both axes must move by kDragPixels for a region: a 100 × 3 drag counts as a
                // click and picks the window under the press. The region is clipped to the screen
                // area.
                if (std::abs(to.x() - from.x()) >= kDragPixels &&
                    std::abs(to.y() - from.y()) >= kDragPixels) {
                    target.kind = CaptureTarget::Kind::Region;
                    target.region = Between(from, to).intersected(display.ScreenArea());
                } else if (child != XCB_NONE) {
                    target.kind = CaptureTarget::Kind::Window;
                    target.window = child;
                } else {
                    target.kind = CaptureTarget::Kind::WholeScreen;
                }
                return target;
            }
            default:
                break;
        }
    }
}

}  // namespace recplay
