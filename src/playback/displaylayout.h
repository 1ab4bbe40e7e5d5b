#pragma once
// The layout rules of the display image: where the picture sits in the window's client
// area, whether it is shrunk, and the size the window gets for a recording.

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

// The client size a window gets for a frame. room: what the screen's available area leaves
// for the client once the window's frame (borders, title bar) is taken off. The frame's own
// size when it fits; otherwise the largest size with the frame's proportions that fits, or,
// for a recording that stores its window's place, 600 × 400 (as that place was chosen).
QSize WindowClientSize(QSize room, QSize frame, bool storedPlace);

}  // namespace recplay
