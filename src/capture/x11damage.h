#pragma once
// The areas of the X screen drawn since the last look, from the DAMAGE extension: one
// notice when the damage becomes non-empty, and the damaged region fetched (and cleared)
// only when a notice came, so a still screen costs no request.

#include <xcb/xcb.h>

#include <QRect>
#include <memory>
#include <vector>

#include "capture/x11display.h"
#include "container/result.h"

namespace recplay {

class X11DamageTracker {
public:
    // Watches the whole screen; the display must offer DAMAGE.
    static Result<std::unique_ptr<X11DamageTracker>> Create(X11Display& display);
    ~X11DamageTracker();
    X11DamageTracker(const X11DamageTracker&) = delete;
    X11DamageTracker& operator=(const X11DamageTracker&) = delete;

    // Takes an event of the display: true when it was a damage notice.
    bool HandleEvent(const xcb_generic_event_t* event);
    // The areas drawn since the previous call (root coordinates, may overlap); none when
    // nothing was drawn.
    Result<std::vector<QRect>> Take();

private:
    explicit X11DamageTracker(X11Display& display) : display_(display) {}
    X11Display& display_;
    uint32_t damage_ = 0;
    uint32_t region_ = 0;
    bool noticed_ = true;  // the first look fetches whatever was drawn before it
};

}  // namespace recplay
