/*
 * Opens the XCB connection, picks the screen the display name selects and rejects screens whose
 * pixels do not match the recording's 32-bit RGB layout. It then learns which of MIT-SHM, DAMAGE,
 * XFIXES, XInput and RandR the server has, and at what version. The results go into X11Extensions
 * as flags, event numbers and an opcode, which the other capture classes read. Health turns a
 * broken connection into an error, which callers use to tell a dead server from a refused request.
 */
#include "capture/x11display.h"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

namespace recplay {

namespace {

// The extension's data when the server has it.
const xcb_query_extension_reply_t* Present(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    // A null answer and an extension the server lacks both give nullptr.
    return data && data->present ? data : nullptr;
}

// Whether the screen's pictures are 32-bit pixels with 8-bit channels at the places of the
// recording's RGB32 pictures (blue in the lowest byte).
bool ScreenLayoutFits(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    // Least-significant-byte-first order puts blue in the lowest byte of each 32-bit word, as
    // RGB32 expects; any other order fails.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
    bool thirtyTwoBits = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth) thirtyTwoBits = f.data->bits_per_pixel == 32;
    if (!thirtyTwoBits) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            // Only the root visual matters; its masks must put red, green and blue in the three
            // low bytes.
            return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 &&
                   v.data->blue_mask == 0xff;
        }
    }
    // No visual with the root visual's id was found.
    return false;
}

}  // namespace

Error X11Failure(const std::string& what) {
    return IoError(Structure::None, what);
}

Result<std::unique_ptr<X11Display>> X11Display::Connect(const std::string& name) {
    // A null name lets xcb_connect read $DISPLAY itself; shown only keeps a name for messages.
    const char* displayName = name.empty() ? nullptr : name.c_str();
    const char* shown = displayName ? displayName : std::getenv("DISPLAY");
    std::unique_ptr<X11Display> d(new X11Display);
    d->name_ = shown ? shown : "";
    int screenNumber = 0;
    // xcb_connect returns a connection object even on failure, so the error is checked and the
    // destructor still disconnects it.
    d->connection_ = xcb_connect(displayName, &screenNumber);
    if (xcb_connection_has_error(d->connection_)) {
        if (d->name_.empty()) return X11Failure("no X display: DISPLAY is not set");
        return X11Failure("cannot connect to the X display " + d->name_);
    }
    xcb_connection_t* c = d->connection_;
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto screens = xcb_setup_roots_iterator(setup);
    // screenNumber comes from the display name, so ":0.1" gives 1; a number past the last screen
    // leaves rem at zero.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return X11Failure("the X display " + d->name_ + " has no such screen");
    const xcb_screen_t* screen = screens.data;
    d->root_ = screen->root;
    d->width_ = screen->width_in_pixels;
    d->height_ = screen->height_in_pixels;
    if (!ScreenLayoutFits(setup, screen))
        return Unsupported(Structure::None,
                           "the X screen's pixels are not 24-bit colour in 32 bits (depth " +
                               std::to_string(screen->root_depth) + ")");

    // Ask every version at once, then read the answers.
    X11Extensions& e = d->extensions_;
    const auto* shm = Present(c, &xcb_shm_id);
    const auto* damage = Present(c, &xcb_damage_id);
    const auto* xfixes = Present(c, &xcb_xfixes_id);
    const auto* input = Present(c, &xcb_input_id);
    const auto* randr = Present(c, &xcb_randr_id);
    xcb_shm_query_version_cookie_t shmCookie{};
    xcb_xfixes_query_version_cookie_t xfixesCookie{};
    xcb_damage_query_version_cookie_t damageCookie{};
    xcb_input_xi_query_version_cookie_t inputCookie{};
    xcb_randr_query_version_cookie_t randrCookie{};
    // Every version request is sent before any reply is awaited, so the server answers them all in
    // one round trip instead of five.
    if (shm) shmCookie = xcb_shm_query_version(c);
    // The versions asked for are the ones this client speaks; the server answers with what it
    // agrees to, and the checks below compare that with the minimums.
    if (xfixes) xfixesCookie = xcb_xfixes_query_version(c, 5, 0);
    if (damage) damageCookie = xcb_damage_query_version(c, 1, 1);
    if (input) inputCookie = xcb_input_xi_query_version(c, 2, 2);
    if (randr) randrCookie = xcb_randr_query_version(c, 1, 5);
    if (shm) e.shm = XcbPointer<xcb_shm_query_version_reply_t>(
                         xcb_shm_query_version_reply(c, shmCookie, nullptr)) != nullptr;
    if (xfixes) {
        XcbPointer<xcb_xfixes_query_version_reply_t> r(
            xcb_xfixes_query_version_reply(c, xfixesCookie, nullptr));
        // Below version 4 xfixes stays off, and because DAMAGE regions need XFIXES, damage stays
        // off too.
        e.xfixes = r && r->major_version >= 4;
        e.xfixesEvent = xfixes->first_event;
    }
    if (damage) {
        XcbPointer<xcb_damage_query_version_reply_t> r(
            xcb_damage_query_version_reply(c, damageCookie, nullptr));
        // Fetching damaged areas as a region needs XFIXES.
        e.damage = r && (r->major_version > 1 || r->minor_version >= 1) && e.xfixes;
        // The event base is stored even when the version check fails; the flag, not the base, says
        // whether the extension may be used.
        e.damageEvent = damage->first_event;
    }
    if (input) {
        XcbPointer<xcb_input_xi_query_version_reply_t> r(
            xcb_input_xi_query_version_reply(c, inputCookie, nullptr));
        // From 2.1 on, raw events reach the root window whatever window holds a grab.
        e.input = r && (r->major_version > 2 || (r->major_version == 2 && r->minor_version >= 1));
        // XInput events arrive as generic events carrying the major opcode rather than an event
        // number, so the opcode is what HandleEvent compares.
        e.inputOpcode = input->major_opcode;
    }
    if (randr) {
        XcbPointer<xcb_randr_query_version_reply_t> r(
            xcb_randr_query_version_reply(c, randrCookie, nullptr));
        e.randrMonitors =
            r && (r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 5));
    }
    // A reply lost to a broken connection reads as a missing extension above; this check turns
    // that case into an error instead.
    if (xcb_connection_has_error(c)) return X11Failure("the X display " + d->name_ + " closed");
    return d;
}

X11Display::~X11Display() {
    // connection_ is null only when construction never reached xcb_connect.
    if (connection_) xcb_disconnect(connection_);
}

Status X11Display::Health() const {
    if (xcb_connection_has_error(connection_))
        return X11Failure("the X display " + name_ + " went away");
    return {};
}

}  // namespace recplay
