/*
 * Checks that ChangedAreas returns rectangles covering every pixel that differs between two
 * pictures, and that ChangedAreasWithin looks only at the blocks under the areas it is given. The
 * expected results show 32-pixel blocks clipped at the picture's edges. The tests bound the total
 * area, require one bounding rectangle once many spots are scattered, and compare exact rectangles
 * for chosen look-in areas.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "testpictures.h"
#include "writer/changedareas.h"

namespace recplay {
namespace {

// Every pixel that differs lies in some rectangle; rectangles stay inside the picture.
void ExpectCovered(const QImage& a, const QImage& b, const std::vector<QRect>& rects) {
    // A rectangle reaching past the picture fails here even if it covers every change.
    for (const QRect& r : rects) EXPECT_TRUE(a.rect().contains(r)) << r.x() << "," << r.y();
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            // pixel() compares the whole QRgb, alpha included.
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            bool covered = false;
            // Rectangles may overlap, so any one of them covering the pixel is enough.
            for (const QRect& r : rects) covered |= r.contains(x, y);
            ASSERT_TRUE(covered) << "changed pixel " << x << "," << y << " not covered";
        }
}

int64_t Area(const std::vector<QRect>& rects) {
    int64_t a = 0;
    // The product is taken in 64 bits so large rectangles cannot overflow an int.
    for (const QRect& r : rects) a += int64_t{r.width()} * r.height();
    return a;
}

TEST(ChangedAreas, EqualPicturesHaveNoArea) {
    const QImage a = test::MixedPicture(100, 70);
    EXPECT_TRUE(ChangedAreas(a, a).empty());
}

TEST(ChangedAreas, CoversEveryChangeWithLittleMoreThanTheChangedBlocks) {
    // 203 x 151 leaves a last block column 11 wide (192 … 202) and a last block row 23 high (128 …
    // 150), hence the corner pixel's bound of 11 * 23.
    const QImage before = test::MixedPicture(203, 151);  // partial blocks at the right and bottom
    struct Change {
        const char* name;
        std::vector<QRect> areas;
        int64_t maxArea;
    };
    // A box from 30 to 69 touches blocks 0 … 95 on each axis, so its bound is 96 * 96.
    const Change changes[] = {
        {"one pixel", {QRect(100, 100, 1, 1)}, 32 * 32},
        {"corner pixel", {QRect(202, 150, 1, 1)}, 11 * 23},
        {"two far spots", {QRect(3, 3, 5, 5), QRect(190, 140, 4, 4)}, 2 * 32 * 32},
        {"block-straddling box", {QRect(30, 30, 40, 40)}, 96 * 96},
        {"L shape", {QRect(0, 0, 150, 10), QRect(0, 0, 10, 140)}, 160 * 32 + 32 * 150},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        QImage after = before;
        QPainter p(&after);
        for (const QRect& r : c.areas) p.fillRect(r, QColor(1, 2, 3));
        p.end();
        const std::vector<QRect> rects = ChangedAreas(before, after);
        ExpectCovered(before, after, rects);
        EXPECT_LE(Area(rects), c.maxArea);
    }
}

TEST(ChangedAreas, ManyScatteredChangesCollapseToTheirBoundingRectangle) {
    const QImage before = test::FlatPicture(640, 320, qRgb(9, 9, 9));
    QImage after = before;
    for (int i = 0; i < 60; ++i)
        after.setPixel(10 + (i % 10) * 64, 10 + (i / 10) * 50, qRgb(200, 0, 0));
    // The sixty spots, 64 and 50 pixels apart, lie in separate blocks, yet one rectangle must come
    // back.
    const std::vector<QRect> rects = ChangedAreas(before, after, 32, 16);  // 40 separate areas
    ASSERT_EQ(rects.size(), 1u);
    ExpectCovered(before, after, rects);
}

TEST(ChangedAreas, WithinGivenAreasOnlyTheirBlocksAreLookedAt) {
    const QImage before = test::MixedPicture(203, 151);
    QImage after = before;
    QPainter p(&after);
    p.fillRect(QRect(10, 10, 5, 5), QColor(1, 2, 3));     // inside the areas given
    p.fillRect(QRect(150, 100, 20, 20), QColor(1, 2, 3));  // outside them
    p.end();
    struct Case {
        const char* name;
        std::vector<QRect> lookIn;
        std::vector<QRect> expected;
    };
    // A change at 150 … 169 by 100 … 119 lies in blocks starting at x 128 and 160 and y 96, giving
    // 128, 96, 64, 32.
    const Case cases[] = {
        {"the first change's area", {QRect(8, 8, 10, 10)}, {QRect(0, 0, 32, 32)}},
        {"areas beside the changes", {QRect(40, 40, 50, 50), QRect(100, 0, 20, 20)}, {}},
        {"no area", {}, {}},
        {"the whole picture", {QRect(0, 0, 203, 151)}, ChangedAreas(before, after)},
        {"an area reaching past the picture", {QRect(140, 90, 500, 500)}, {QRect(128, 96, 64, 32)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChangedAreasWithin(before, after, c.lookIn), c.expected);
    }
}

}  // namespace
}  // namespace recplay
