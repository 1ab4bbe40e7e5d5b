/*
 * Keeps one DAMAGE object on the root window and one XFIXES region used as a scratch buffer.
 * Create makes both; HandleEvent only raises a flag when a damage notice arrives. Take runs only
 * when the flag is up: it moves the accumulated damage into the region, fetches that region's
 * rectangles and clips them to the screen. The destructor frees both server objects and flushes,
 * so the requests leave before the connection may close.
 */
#include "capture/x11damage.h"

#include <xcb/damage.h>
#include <xcb/xfixes.h>

namespace recplay {

Result<std::unique_ptr<X11DamageTracker>> X11DamageTracker::Create(X11Display& display) {
    if (!display.Extensions().damage) return X11Failure("the X server has no DAMAGE extension");
    std::unique_ptr<X11DamageTracker> t(new X11DamageTracker(display));
    xcb_connection_t* c = display.Connection();
    t->region_ = xcb_generate_id(c);
    // The region starts empty; it is only a place for Take to receive the subtracted damage.
    xcb_xfixes_create_region(c, t->region_, 0, nullptr);
    t->damage_ = xcb_generate_id(c);
    // Checked, so a refusal is seen here rather than as a later asynchronous error. NON_EMPTY
    // sends one notice each time the damage goes from empty to non-empty, not one per drawing.
    XcbPointer<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_damage_create_checked(c, t->damage_, display.Root(),
                                     XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
    if (error) {
        // Zeroed so the destructor does not destroy a damage object the server never made; the
        // region is still freed.
        t->damage_ = 0;
        return X11Failure("the X server refused to watch the screen for changes");
    }
    return t;
}

X11DamageTracker::~X11DamageTracker() {
    xcb_connection_t* c = display_.Connection();
    if (damage_) xcb_damage_destroy(c, damage_);
    if (region_) xcb_xfixes_destroy_region(c, region_);
    xcb_flush(c);
}

bool X11DamageTracker::HandleEvent(const xcb_generic_event_t* event) {
    // The high bit marks events sent by another client, so it is masked off before comparing with
    // DAMAGE's event base.
    if ((event->response_type & 0x7f) != display_.Extensions().damageEvent + XCB_DAMAGE_NOTIFY)
        return false;
    noticed_ = true;
    return true;
}

Result<std::vector<QRect>> X11DamageTracker::Take() {
    std::vector<QRect> areas;
    if (!noticed_) return areas;
    // A drawing after this point sends a new notice once the subtraction has emptied the
    // damage.
    noticed_ = false;
    xcb_connection_t* c = display_.Connection();
    // With no repair region, all damage moves into region_ and the damage object is left empty,
    // which rearms the notice.
    xcb_damage_subtract(c, damage_, XCB_NONE, region_);
    XcbPointer<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), nullptr));
    if (!reply) {
        if (Status s = display_.Health(); !s) return s.error();
        return X11Failure("the X server did not say what changed on the screen");
    }
    const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(reply.get());
    const int n = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    const QRect screen = display_.ScreenArea();
    for (int i = 0; i < n; ++i) {
        // Each rectangle is clipped to the screen and empty ones are dropped: a rectangle at x=-10
        // with width 30 becomes x=0 with width 20.
        const QRect area = QRect(r[i].x, r[i].y, r[i].width, r[i].height).intersected(screen);
        if (!area.isEmpty()) areas.push_back(area);
    }
    return areas;
}

}  // namespace recplay
