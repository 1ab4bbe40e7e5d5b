#include "displaylayout.h"

namespace recplay {

DisplayLayout LayoutDisplayImage(QSize area, QSize frame) {
    DisplayLayout l;
    int left = 0, top = 0, width = area.width(), height = area.height();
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

QSize NaturalClientSize(QSize screen, QSize frame) {
    if (screen.width() > frame.width() + 5 && screen.height() > frame.height() + 20) return frame;
    return QSize(600, 400);
}

}  // namespace recplay
