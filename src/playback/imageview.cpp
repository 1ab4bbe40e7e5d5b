/*
 * Implements a widget that owns an RGB32 bitmap, paints it at the top-left corner and passes
 * left-button presses, releases and double clicks, every pointer move, leaving and wheel notches
 * to optional callbacks. Callers size the bitmap with ResizeImageToWidget or SetFixedImageSize,
 * draw into it, then ask for a repaint. paintEvent fills any part the bitmap does not cover with
 * the window colour.
 */
#include "imageview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace recplay {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    // The bitmap covers the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Mouse tracking delivers moves with no button held, so onMouseMove sees hovering as well as
    // drags.
    setMouseTracking(true);
}

QSize ImageView::PixelSize() const {
    if (!devicePixels) return size();
    // With device pixels on, the logical size is scaled and rounded: a 100 × 20 widget at ratio
    // 1.5 gives a 150 × 30 bitmap.
    const qreal ratio = devicePixelRatioF();
    return QSize(qRound(width() * ratio), qRound(height() * ratio));
}

void ImageView::ResizeImageToWidget() {
    const QSize wanted = PixelSize();
    // Matching size and format leave the bitmap untouched, so repeated calls keep what was drawn.
    if (image.size() == wanted && image.format() == QImage::Format_RGB32) return;
    QImage resized(wanted, QImage::Format_RGB32);
    if (resized.isNull()) {  // an empty widget
        image = QImage();
        return;
    }
    // A new QImage holds uninitialised data, so it is filled before the old picture is copied over
    // it.
    resized.fill(palette().color(QPalette::Window));
    if (!image.isNull()) {
        QPainter painter(&resized);
        painter.drawImage(0, 0, image);
    }
    image = std::move(resized);
}

void ImageView::SetFixedImageSize(int width, int height) {
    setFixedSize(width, height);
    ResizeImageToWidget();
}

QSize ImageView::sizeHint() const {
    // Once a bitmap exists its size is the hint, which in device-pixel mode exceeds the logical
    // size.
    return image.isNull() ? QWidget::sizeHint() : image.size();
}

void ImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window);
    if (image.isNull()) {
        painter.fillRect(rect(), background);
        return;
    }
    // At ratio 1.0 the plain path below draws the same picture, so the ratio-tagged copy is made
    // only when it changes the result.
    if (devicePixels && devicePixelRatioF() != 1.0) {
        // One bitmap pixel on each device pixel (the copy shares the pixels).
        QImage shown = image;
        shown.setDevicePixelRatio(devicePixelRatioF());
        painter.drawImage(0, 0, shown);
        return;
    }
    painter.drawImage(0, 0, image);
    // Parts of the widget the bitmap does not cover (it was not resized yet).
    if (image.width() < width())
        painter.fillRect(image.width(), 0, width() - image.width(), height(), background);
    // The bottom strip stops at the bitmap's width because the right strip already covers the
    // lower-right corner.
    if (image.height() < height())
        painter.fillRect(0, image.height(), image.width(), height() - image.height(), background);
}

void ImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    if (onMouseDown) onMouseDown(p.x(), p.y());
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (onMouseMove) onMouseMove(p.x(), p.y());
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Without a handler the event goes to QWidget, whose default treats a double click as a press.
    if (event->button() != Qt::LeftButton || !onDoubleClick)
        return QWidget::mouseDoubleClickEvent(event);
    const QPoint p = event->position().toPoint();
    onDoubleClick(p.x(), p.y());
}

void ImageView::leaveEvent(QEvent* event) {
    if (onLeave) onLeave();
    QWidget::leaveEvent(event);
}

void ImageView::wheelEvent(QWheelEvent* event) {
    if (!onWheelNotches) return QWidget::wheelEvent(event);
    wheelDelta += event->angleDelta().y();
    // Division truncates toward zero and the remainder keeps its sign: deltas of 50, 50, 50 give
    // 0, 0, then one notch with 30 left; −150 gives −1 with −30 left.
    const int notches = wheelDelta / QWheelEvent::DefaultDeltasPerStep;
    wheelDelta -= notches * QWheelEvent::DefaultDeltasPerStep;
    if (notches != 0) onWheelNotches(notches);
    // Accepted so the wheel does not also reach the parent.
    event->accept();
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    if (onMouseUp) onMouseUp(p.x(), p.y());
}

}  // namespace recplay
