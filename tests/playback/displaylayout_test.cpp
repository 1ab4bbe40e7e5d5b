// The layout of the display image and the natural window size.

#include "playback/displaylayout.h"

#include <gtest/gtest.h>

namespace recplay {
namespace {

TEST(DisplayLayout, CentresSmallerFramesAndCutsLargerOnes) {
    struct Case {
        QSize area;
        QRect image;
        bool larger;
    };
    const QSize frame(800, 600);
    for (const Case& c : {Case{{1024, 768}, {112, 84, 800, 600}, false},
                          Case{{640, 480}, {0, 0, 640, 480}, true},
                          Case{{1000, 500}, {100, 0, 800, 500}, true},
                          Case{{800, 600}, {0, 0, 800, 600}, false}}) {
        const DisplayLayout l = LayoutDisplayImage(c.area, frame);
        EXPECT_EQ(l.image, c.image) << c.area.width() << "x" << c.area.height();
        EXPECT_EQ(l.frameLarger, c.larger);
    }
}

// The room is the available area less the window's frame: a frame that fits keeps its size,
// a larger one shrinks with its proportions (600 × 400 with a stored window place).
TEST(DisplayLayout, TheWindowFitsTheRoomWithTheFramesProportions) {
    const QSize room(1270, 735);  // 1280 × 800 less a frame of 10 × 40 and a 25-pixel panel
    struct Case {
        QSize frame;
        bool stored;
        QSize client;
    };
    for (const Case& c : {Case{{800, 600}, false, {800, 600}},
                          Case{{1270, 735}, false, {1270, 735}},
                          Case{{1280, 800}, false, {1176, 735}},   // a full-screen capture
                          Case{{2560, 800}, false, {1270, 396}},   // the width limits
                          Case{{2, 16384}, false, {1, 735}},
                          Case{{1280, 800}, true, {600, 400}}}) {
        EXPECT_EQ(WindowClientSize(room, c.frame, c.stored), c.client) << c.frame.width() << "x" << c.frame.height();
    }
}

}  // namespace
}  // namespace recplay
