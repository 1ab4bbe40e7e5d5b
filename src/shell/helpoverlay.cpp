#include "helpoverlay.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace recplay {

namespace {
constexpr int kMargin = 16;
constexpr int kColumnGap = 24;
}  // namespace

HelpOverlay::HelpOverlay(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void HelpOverlay::SetLines(std::vector<std::pair<QString, QString>> lines) {
    lines_ = std::move(lines);
    update();
}

void HelpOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 200));
    QFont font = p.font();
    // As large as fits the window's height, between 7 and 12 points.
    const int rows = static_cast<int>(lines_.size()) + 2;
    for (int points = 12; points >= 7; --points) {
        font.setPointSize(points);
        if (QFontMetrics(font).lineSpacing() * rows + 2 * kMargin <= height()) break;
    }
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    int keysWidth = 0;
    for (const auto& line : lines_)
        keysWidth = std::max(keysWidth, metrics.horizontalAdvance(line.first));
    const int step = metrics.lineSpacing();
    int y = kMargin + metrics.ascent();
    p.setPen(Qt::white);
    p.setFont(bold);
    p.drawText(kMargin, y, tr("Keys and mouse (Esc or ? closes this)"));
    y += 2 * step;
    for (const auto& [keys, what] : lines_) {
        p.setFont(bold);
        p.setPen(QColor(255, 220, 120));
        p.drawText(kMargin, y, keys);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(kMargin + keysWidth + kColumnGap, y, what);
        y += step;
    }
}

}  // namespace recplay
