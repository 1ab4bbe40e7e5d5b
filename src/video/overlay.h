#pragma once
// The overlay text drawn onto every frame picture.

#include <QFont>
#include <QImage>

#include "container/structures.h"

namespace recplay {

// The font of an overlay text block (size in points, face, style).
QFont OverlayFont(const OverlayBlock& overlay);

// A Windows colour value (0x00BBGGRR) as a Qt colour.
QColor ColorFromWindows(int32_t value);

// Draws the overlay text onto the picture with its top-left corner at the block's position;
// an empty text draws nothing. Needs a QGuiApplication (for fonts).
void DrawOverlayText(QImage& picture, const OverlayBlock& overlay);

}  // namespace recplay
