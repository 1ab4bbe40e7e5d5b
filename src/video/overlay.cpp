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

void OverlayStamp::Prepare(const OverlayBlock& overlay, int width, int height) {
    pixels_ = QImage();
    if (overlay.text.empty() || width <= 0 || height <= 0) return;
    QImage drawn(width, height, QImage::Format_ARGB32);
    if (drawn.isNull()) return;
    drawn.fill(Qt::transparent);
    DrawOverlayText(drawn, overlay);
    // Keep the rows and columns the text reaches.
    QRect used;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x) {
            if (qAlpha(row[x]) == 0) continue;
            if (first < 0) first = x;
            last = x;
        }
        if (first >= 0) used |= QRect(first, y, last - first + 1, 1);
    }
    if (used.isEmpty()) return;
    pixels_ = drawn.copy(used);
    at_ = used.topLeft();
}

void OverlayStamp::StampOnto(QImage& picture) const {
    if (pixels_.isNull()) return;
    const QRect area = QRect(at_, pixels_.size()).intersected(picture.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(pixels_.constScanLine(y - at_.y()));
        auto* dst = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = src[x - at_.x()];
            if (qAlpha(p) != 0) dst[x] = p | 0xFF000000u;
        }
    }
}

}  // namespace recplay
