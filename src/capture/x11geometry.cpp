/*
 * Answers where things lie on the X screen. It lists the monitors through RandR 1.5, falling back
 * to a single monitor covering the whole screen. It finds a window's area in root coordinates from
 * two requests sent together. It also parses a window id typed by a person. Errors tell a broken
 * connection, through Health, apart from a window that does not exist.
 */
#include "capture/x11geometry.h"

#include <xcb/randr.h>

#include <charconv>
#include <cstdio>

namespace recplay {

namespace {

std::string AtomName(xcb_connection_t* c, xcb_atom_t atom) {
    XcbPointer<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    // A failed lookup gives an empty name rather than an error.
    if (!reply) return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

std::string Hex(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

}  // namespace

Result<std::vector<MonitorInfo>> ListX11Monitors(X11Display& display) {
    std::vector<MonitorInfo> monitors;
    xcb_connection_t* c = display.Connection();
    if (display.Extensions().randrMonitors) {
        XcbPointer<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(
            c, xcb_randr_get_monitors(c, display.Root(), 1), nullptr));
        if (!reply) {
            // A refused request on a live connection falls through to the whole-screen fallback
            // below.
            if (Status s = display.Health(); !s) return s.error();
        } else {
            for (auto m = xcb_randr_get_monitors_monitors_iterator(reply.get()); m.rem;
                 xcb_randr_monitor_info_next(&m)) {
                MonitorInfo info;
                info.name = AtomName(c, m.data->name);
                // A monitor reaching past the screen is clipped, and one wholly outside it is
                // dropped.
                info.area = QRect(m.data->x, m.data->y, m.data->width, m.data->height)
                                .intersected(display.ScreenArea());
                info.primary = m.data->primary;
                if (!info.area.isEmpty()) monitors.push_back(info);
            }
        }
    }
    // Reached without RandR 1.5, after a refused request, or when every monitor lay off screen.
    if (monitors.empty()) monitors.push_back({"screen", display.ScreenArea(), true});
    return monitors;
}

Result<QRect> X11WindowArea(X11Display& display, xcb_window_t window) {
    xcb_connection_t* c = display.Connection();
    // Both requests go out before either reply is read. Translating the window's origin to the
    // root gives its place however deeply it is nested; the geometry is used only for its size.
    const auto geometryCookie = xcb_get_geometry(c, window);
    const auto placeCookie = xcb_translate_coordinates(c, window, display.Root(), 0, 0);
    XcbPointer<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, geometryCookie, nullptr));
    XcbPointer<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(c, placeCookie, nullptr));
    if (!geometry || !place) {
        if (Status s = display.Health(); !s) return s.error();
        return X11Failure("no window " + Hex(window) + " on the X display " + display.Name());
    }
    return QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
}

std::optional<uint32_t> ParseWindowId(const std::string& text) {
    // "0x" alone is not taken as hex, so it fails as decimal at the 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    uint32_t id = 0;
    const auto [last, error] = std::from_chars(begin, end, id, hex ? 16 : 10);
    // Trailing text, an empty string, a value above 32 bits and zero are all refused: "12ab" stops
    // at 'a' and "0x1G" stops at 'G'.
    if (error != std::errc() || last != end || begin == end || id == 0) return std::nullopt;
    return id;
}

}  // namespace recplay
