#pragma once
// Cursor pictures with transparency for recordings that need a cursor shape.

#include <QImage>
#include <QPoint>

namespace recplay {

// A 32 × 32 arrow cursor: white with a black outline, transparent around it.
QImage MakeArrowCursor();
// Where the arrow's tip lies in its picture.
inline constexpr QPoint kArrowHotSpot{1, 1};

// A 32 × 32 text cursor (I-beam): black with a white outline, transparent around it.
QImage MakeTextCursor();
// The I-beam's centre in its picture.
inline constexpr QPoint kTextHotSpot{8, 9};

}  // namespace recplay
