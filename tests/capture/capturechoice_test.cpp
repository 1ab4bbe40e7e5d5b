// Which capture recpack record uses.

#include <gtest/gtest.h>

#include "capture/capturechoice.h"

namespace recplay {
namespace {

// Checks which capture is chosen from an optional request and the Wayland display value, then the
// parsing of kind names and the text given as the reason for a choice.
TEST(CaptureChoice, WaylandDisplaysUseThePortalUnlessAskedOtherwise) {
    struct Case {
        std::optional<CaptureKind> asked;
        const char* wayland;
        CaptureKind expected;
    };
    // With nothing asked, a Wayland value that is a bare name or a full path picks the portal,
    // while an unset or empty value falls back to X11; an asked kind wins whatever the value is.
    const Case cases[] = {
        {std::nullopt, "wayland-0", CaptureKind::Portal},
        {std::nullopt, "/run/user/1000/wayland-1", CaptureKind::Portal},
        {std::nullopt, nullptr, CaptureKind::X11},
        {std::nullopt, "", CaptureKind::X11},
        {CaptureKind::X11, "wayland-0", CaptureKind::X11},
        {CaptureKind::Portal, nullptr, CaptureKind::Portal},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseCapture(c.asked, c.wayland), c.expected) << (c.wayland ? c.wayland : "(unset)");
    }
    EXPECT_EQ(ParseCaptureKind("portal"), CaptureKind::Portal);
    EXPECT_EQ(ParseCaptureKind("x11"), CaptureKind::X11);
    // "wayland" is not a kind name, so parsing yields an empty optional.
    EXPECT_FALSE(ParseCaptureKind("wayland"));
    // The reason for an automatic choice mentions WAYLAND_DISPLAY.
    EXPECT_NE(CaptureChoiceReason(std::nullopt, "wayland-0").find("WAYLAND_DISPLAY"), std::string::npos);
}

}  // namespace
}  // namespace recplay
