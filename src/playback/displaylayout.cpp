/*
 * Works out where a frame sits in a client area and what client size a window asks for, from the
 * area and frame sizes alone.
 */
#include "displaylayout.h"

namespace recplay {

DisplayLayout LayoutDisplayImage(QSize area, QSize frame) {
    DisplayLayout l;
    int left = 0, top = 0, width = area.width(), height = area.height();
    // Each axis is decided on its own. For example, area 800×300 and frame 640×480 give left 80
    // and width 640, but top 0, height 300 and frameLarger true.
    if (area.width() < frame.width()) {
        l.frameLarger = true;
    } else {
        left = (area.width() - frame.width()) / 2;
        width = frame.width();
    }
    if (area.height() < frame.height()) {
        l.frameLarger = true;
    } else {
        top = (area.height() - frame.height()) / 2;
        height = frame.height();
    }
    l.image = QRect(left, top, width, height);
    return l;
}

QRect FitKeepingProportions(QSize area, QSize frame) {
    if (frame.isEmpty() || area.isEmpty()) return QRect(QPoint(), area);
    const QSize fitted = frame.scaled(area, Qt::KeepAspectRatio);
    return QRect(QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2),
                 fitted);
}

QSize WindowClientSize(QSize room, QSize frame, bool storedPlace) {
    if (frame.width() <= room.width() && frame.height() <= room.height()) return frame;
    if (storedPlace) return QSize(600, 400);
    // Room is raised to at least 1×1 so the fit is not skipped for an empty room. For example,
    // room 1000×700 and frame 1600×900 give 1000×562.
    return FitKeepingProportions(room.expandedTo(QSize(1, 1)), frame).size().expandedTo(QSize(1, 1));
}

}  // namespace recplay
