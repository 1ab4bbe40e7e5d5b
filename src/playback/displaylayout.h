#pragma once
// The layout rules of the display image: where the picture sits in the window's client
// area, whether it is shrunk, and the window's natural size.

#include <QRect>
#include <QSize>

namespace recplay {

// The display image in an area: centred at 1:1 where the area is larger than the frame,
// cut to the area where it is smaller (the frame then counts as larger than the window).
struct DisplayLayout {
    QRect image;
    bool frameLarger = false;
};

DisplayLayout LayoutDisplayImage(QSize area, QSize frame);

// The largest rectangle with the frame's proportions inside the area, centred in it.
QRect FitKeepingProportions(QSize area, QSize frame);

// The client size a window gets for a frame on a screen: the frame's own size when the
// screen is wider than frame width + 5 and taller than frame height + 20, else 600 × 400.
QSize NaturalClientSize(QSize screen, QSize frame);

}  // namespace recplay
