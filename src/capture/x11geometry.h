#pragma once
// Where things lie on the X screen: its monitors (RandR) and a window's area.

#include <xcb/xcb.h>

#include <QRect>
#include <optional>
#include <string>
#include <vector>

#include "capture/capturesource.h"
#include "capture/x11display.h"
#include "container/result.h"

namespace recplay {

// The screen's monitors in the server's order (RandR 1.5); one monitor covering the screen
// where the server does not list them.
Result<std::vector<MonitorInfo>> ListX11Monitors(X11Display& display);

// The area of a window's contents (without the border) in root coordinates. An error when
// the window does not exist.
Result<QRect> X11WindowArea(X11Display& display, xcb_window_t window);

// A window id as people write it: "0x1400003" or "20971523". Nothing for anything else.
std::optional<uint32_t> ParseWindowId(const std::string& text);

}  // namespace recplay
