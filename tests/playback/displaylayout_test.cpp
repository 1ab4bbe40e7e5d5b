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

TEST(DisplayLayout, NaturalSizeNeedsRoomForTheFrameAndTheWindowEdges) {
    const QSize screen(1024, 768);
    EXPECT_EQ(NaturalClientSize(screen, {1019, 700}), QSize(600, 400));  // 1024 is not above 1019 + 5
    EXPECT_EQ(NaturalClientSize(screen, {1018, 700}), QSize(1018, 700));
    EXPECT_EQ(NaturalClientSize(screen, {1020, 700}), QSize(600, 400));
    EXPECT_EQ(NaturalClientSize(screen, {800, 748}), QSize(600, 400));  // 768 is not above 748 + 20
    EXPECT_EQ(NaturalClientSize(screen, {800, 747}), QSize(800, 747));
}

}  // namespace
}  // namespace recplay
