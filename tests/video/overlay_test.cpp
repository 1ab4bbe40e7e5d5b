// The overlay text stamped onto frames gives exactly the pixels drawing it gives, in every
// style and at every place, also partly off the picture, and drawing it again changes nothing.

#include "video/overlay.h"

#include <gtest/gtest.h>

#include "tests/video/fixtures.h"

namespace recplay {
namespace {

TEST(OverlayStamp, GivesThePixelsDrawingTheTextGives) {
    struct Case {
        const char* text;
        int x, y, points;
        bool bold, italic, underline, strikeOut;
    };
    const Case cases[] = {
        {"recplay demo", 10, 10, 12, false, false, false, false},
        {"Bold italic WWW", 30, 50, 20, true, true, false, false},
        {"Underlined and struck", 5, 80, 14, false, false, true, true},
        {"Off the left edge", -40, 20, 16, false, true, false, false},
        {"Off the bottom right", 150, 110, 24, true, false, true, false},
        {"Nowhere", 5000, 5000, 12, false, false, false, false},
        {"Huge", 0, 0, 300, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OverlayBlock o;
        o.text = c.text;
        o.x = c.x;
        o.y = c.y;
        o.fontSize = c.points;
        o.fontName = "Sans";
        o.color = 0x0000C0FF;
        o.bold = c.bold;
        o.italic = c.italic;
        o.underline = c.underline;
        o.strikeOut = c.strikeOut;
        const QImage background = testing::TestPicture(200, 120, 3);
        QImage drawn = background.copy();
        DrawOverlayText(drawn, o);
        OverlayStamp stamp;
        stamp.Prepare(o, 200, 120);
        QImage stamped = background.copy();
        stamp.StampOnto(stamped);
        EXPECT_TRUE(testing::SamePixels(stamped, drawn));
        // Again on top: the same pixels (the text is not antialiased).
        stamp.StampOnto(stamped);
        DrawOverlayText(drawn, o);
        EXPECT_TRUE(testing::SamePixels(stamped, drawn));
    }
}

}  // namespace
}  // namespace recplay
