#pragma once
// Which capture `recpack record` uses: X11 through XCB, or the Wayland desktop's screen-cast
// portal.

#include <optional>
#include <string>
#include <string_view>

namespace recplay {

enum class CaptureKind { X11, Portal };

// "x11" or "portal" (--capture's words); none for anything else.
std::optional<CaptureKind> ParseCaptureKind(std::string_view word);
const char* CaptureKindName(CaptureKind kind);

// The capture asked for with --capture; else the portal wherever a Wayland display is named
// (WAYLAND_DISPLAY set and not empty), even when DISPLAY is set too: XWayland's root window
// shows only the X11 programs; else X11.
CaptureKind ChooseCapture(std::optional<CaptureKind> asked, const char* waylandDisplay);

// Why that capture is used, for --list-sources ("the portal: WAYLAND_DISPLAY is set").
std::string CaptureChoiceReason(std::optional<CaptureKind> asked, const char* waylandDisplay);

}  // namespace recplay
