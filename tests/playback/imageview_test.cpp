// The image control: its bitmap follows the widget when asked, and mouse events reach the
// callbacks with their coordinates.
#include <gtest/gtest.h>
#include <QTest>

#include "playback/imageview.h"

namespace recplay {
namespace {

// The bitmap is sized only by SetFixedImageSize and ResizeImageToWidget: resizing the widget
// leaves it at 4 × 3 until ResizeImageToWidget is asked for.
TEST(ImageView, ResizeKeepsThePictureAndFillsTheRestWithBackground) {
    ImageView view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, QColor(10, 20, 30));
    view.setPalette(palette);

    view.SetFixedImageSize(4, 3);
    EXPECT_EQ(view.Image().size(), QSize(4, 3));
    EXPECT_EQ(view.Image().format(), QImage::Format_RGB32);
    view.Image().fill(QColor(200, 100, 0));

    view.setFixedSize(6, 5);
    EXPECT_EQ(view.Image().size(), QSize(4, 3)) << "resized without being asked";
    view.ResizeImageToWidget();
    ASSERT_EQ(view.Image().size(), QSize(6, 5));
    // After the resize the old picture stays in the top-left 4 × 3 pixels; the new column 4 and
    // row 3 take the palette's Window colour.
    EXPECT_EQ(QColor(view.Image().pixel(3, 2)), QColor(200, 100, 0));
    EXPECT_EQ(QColor(view.Image().pixel(4, 2)), QColor(10, 20, 30));
    EXPECT_EQ(QColor(view.Image().pixel(0, 3)), QColor(10, 20, 30));

    // What is drawn into the bitmap is what the widget shows.
    view.Image().setPixel(5, 4, qRgb(1, 2, 3));
    // Grabbing the widget reads what it paints, so a pixel written into the bitmap must show at
    // the same place.
    EXPECT_EQ(QColor(view.grab().toImage().pixel(5, 4)), QColor(1, 2, 3));
}

TEST(ImageView, LeftButtonAndMovesReachTheCallbacks) {
    ImageView view;
    view.SetFixedImageSize(50, 20);
    view.show();
    // Showing the widget and waiting until it is exposed is needed before QTest sends mouse events
    // to it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QStringList seen;
    const auto record = [&seen](const char* what) {
        return [&seen, what](int x, int y) {
            seen << QStringLiteral("%1 %2,%3").arg(what).arg(x).arg(y);
        };
    };
    view.onMouseDown = record("down");
    view.onMouseMove = record("move");
    view.onMouseUp = record("up");

    QTest::mousePress(&view, Qt::RightButton, {}, QPoint(1, 1));
    QTest::mouseRelease(&view, Qt::RightButton, {}, QPoint(1, 1));
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(7, 3));
    QTest::mouseMove(&view, QPoint(30, 4));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(45, 5));
    // The right-button press and release reach no callback; the left press, the move and the
    // release each report the widget coordinates they were sent at.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("down 7,3"), QStringLiteral("move 30,4"),
                                 QStringLiteral("up 45,5")}));
}

}  // namespace
}  // namespace recplay
