#pragma once
// An image control: a widget that owns a bitmap, paints it, and hands its mouse events on.

#include <QImage>
#include <QWidget>
#include <functional>

namespace recplay {

// A widget showing its own RGB32 bitmap at (0, 0). Code draws into Image() and then asks for
// a repaint; presses and releases of the left button and every move are handed to the
// callbacks in widget coordinates.
class ImageView : public QWidget {
    Q_OBJECT

public:
    using MouseHandler = std::function<void(int x, int y)>;

    explicit ImageView(QWidget* parent = nullptr);

    // The bitmap to draw on; it is not resized behind the caller's back.
    QImage& Image() { return image; }
    const QImage& Image() const { return image; }

    // Makes the bitmap as large as the widget (in device pixels when SetDevicePixels is
    // on). The old picture is kept in the top-left corner; uncovered parts take the window
    // background colour.
    void ResizeImageToWidget();
    // On a high-density screen the bitmap has one pixel per device pixel, not per logical
    // pixel of the widget: what is drawn into it at 1:1 stays sharp. Off by default.
    void SetDevicePixels(bool on) { devicePixels = on; }
    // The widget's size in the bitmap's pixels.
    QSize PixelSize() const;
    // Fixes the widget to this size and resizes the bitmap with it.
    void SetFixedImageSize(int width, int height);

    MouseHandler onMouseDown;
    MouseHandler onMouseMove;
    MouseHandler onMouseUp;
    // A double click of the left button (otherwise it counts as a press).
    MouseHandler onDoubleClick;
    // Whole notches of the wheel (positive: away from the user); small turns of a touch pad
    // are added up. Without a handler the wheel goes to the parent.
    std::function<void(int notches)> onWheelNotches;
    // The mouse left the widget.
    std::function<void()> onLeave;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QImage image;
    int wheelDelta = 0;  // turns not yet a whole notch
    bool devicePixels = false;
};

}  // namespace recplay
