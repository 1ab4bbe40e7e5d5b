/*
 * Maps the --capture words to capture kinds and back, picks the kind from an explicit choice or
 * the Wayland display variable, and words the reason for that choice.
 */
#include "capture/capturechoice.h"

namespace recplay {

std::optional<CaptureKind> ParseCaptureKind(std::string_view word) {
    if (word == "x11") return CaptureKind::X11;
    if (word == "portal") return CaptureKind::Portal;
    return std::nullopt;
}

const char* CaptureKindName(CaptureKind kind) { return kind == CaptureKind::Portal ? "portal" : "x11"; }

CaptureKind ChooseCapture(std::optional<CaptureKind> asked, const char* waylandDisplay) {
    if (asked) return *asked;
    // A null or empty WAYLAND_DISPLAY counts as unset.
    return waylandDisplay && *waylandDisplay ? CaptureKind::Portal : CaptureKind::X11;
}

std::string CaptureChoiceReason(std::optional<CaptureKind> asked, const char* waylandDisplay) {
    const CaptureKind kind = ChooseCapture(asked, waylandDisplay);
    std::string text = kind == CaptureKind::Portal ? "portal (the desktop's screen cast through PipeWire)"
                                                   : "x11 (the X server's screen)";
    // An explicit choice is reported as the option that made it: "x11 (the X server's screen):
    // --capture x11".
    if (asked) return text + ": --capture " + CaptureKindName(kind);
    return text + (kind == CaptureKind::Portal ? ": WAYLAND_DISPLAY is set" : ": no WAYLAND_DISPLAY");
}

}  // namespace recplay
