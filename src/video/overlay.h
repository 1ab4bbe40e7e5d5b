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

// The overlay text drawn once, then stamped onto every frame: the text is drawn without
// antialiasing, so its pixels are either the text's colour or untouched, and stamping them
// gives exactly what drawing the text again would.
class OverlayStamp {
public:
    // Draws the text as it lies on a width × height picture (only what falls on it is kept).
    void Prepare(const OverlayBlock& overlay, int width, int height);
    // Sets the text's pixels of a picture of that size.
    void StampOnto(QImage& picture) const;
    // The text's pixels (ARGB32, opaque where the text is set, transparent elsewhere; null for
    // no text) and where they lie on the picture.
    const QImage& Pixels() const { return pixels_; }
    QPoint At() const { return at_; }

private:
    QImage pixels_;  // ARGB32: the text's pixels opaque, the rest transparent
    QPoint at_;      // where pixels_ lies on the picture
};

}  // namespace recplay
