/*
 * Draws the arrow and I-beam cursor pictures on 32 × 32 ARGB canvases that start fully
 * transparent.
 */
#include "writer/cursorshapes.h"

#include <QPainter>
#include <QPolygon>

namespace recplay {

namespace {
constexpr int kCursorSide = 32;

QImage TransparentCanvas() {
    QImage image(kCursorSide, kCursorSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}
}  // namespace

QImage MakeArrowCursor() {
    QImage image = TransparentCanvas();
    QPainter p(&image);
    QPolygon arrow;
    arrow << QPoint(0, 0) << QPoint(0, 16) << QPoint(4, 12) << QPoint(7, 19) << QPoint(9, 18)
          << QPoint(6, 11) << QPoint(11, 11);
    // The outline is laid out with its tip at the origin and then moved, so that the tip lands on
    // kArrowHotSpot.
    arrow.translate(kArrowHotSpot);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawPolygon(arrow);
    return image;
}

QImage MakeTextCursor() {
    QImage image = TransparentCanvas();
    QPainter p(&image);
    const int cx = kTextHotSpot.x();
    // White outline first, then the black beam and serifs over it.
    p.fillRect(cx - 4, 0, 9, 3, Qt::white);
    p.fillRect(cx - 1, 1, 3, 17, Qt::white);
    p.fillRect(cx - 4, 16, 9, 3, Qt::white);
    // Each black stroke lies one pixel inside the white shape drawn under it on every side, which
    // leaves a one-pixel white outline.
    p.fillRect(cx - 3, 1, 7, 1, Qt::black);
    p.fillRect(cx, 1, 1, 17, Qt::black);
    p.fillRect(cx - 3, 17, 7, 1, Qt::black);
    return image;
}

}  // namespace recplay
