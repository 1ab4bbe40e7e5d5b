#include "overlay.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace recplay {

namespace {
// Font sizes outside this range are held to it: a file may ask for anything.
constexpr int kMinFontPoints = 1;
constexpr int kMaxFontPoints = 500;
// Positions further out than this draw nothing visible either way.
constexpr int kMaxOffset = 1 << 20;
}  // namespace

QColor ColorFromWindows(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

QFont OverlayFont(const OverlayBlock& overlay) {
    QFont font(QString::fromLocal8Bit(overlay.fontName.c_str()));
    font.setPointSize(std::clamp(overlay.fontSize, kMinFontPoints, kMaxFontPoints));
    font.setBold(overlay.bold);
    font.setItalic(overlay.italic);
    font.setUnderline(overlay.underline);
    font.setStrikeOut(overlay.strikeOut);
    // Drawn again onto the same picture every frame: without antialiasing the repeated
    // drawing gives the same pixels instead of ever darker edges.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void DrawOverlayText(QImage& picture, const OverlayBlock& overlay) {
    if (overlay.text.empty()) return;
    QPainter painter(&picture);
    const QFont font = OverlayFont(overlay);
    painter.setFont(font);
    painter.setPen(ColorFromWindows(overlay.color));
    const QFontMetrics metrics(font, &picture);
    const int x = std::clamp(overlay.x, -kMaxOffset, kMaxOffset);
    const int y = std::clamp(overlay.y, -kMaxOffset, kMaxOffset);
    painter.drawText(QPoint(x, y + metrics.ascent()), QString::fromLocal8Bit(overlay.text.c_str()));
}

}  // namespace recplay
