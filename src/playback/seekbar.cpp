#include "seekbar.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "playback/imageview.h"
#include "playback/playercommands.h"
#include "video/timetext.h"

namespace recplay {

namespace {

const QColor kGrooveColor(0, 0, 255);
const QColor kTickColor(255, 0, 0);
const QColor kMarkerColor(255, 0, 0);
const QColor kDragMarkerColor(0, 0, 255);
const QColor kProgressColor(255, 255, 0);
// The handle under the playback marker, light with a dark rim so that it stands out on any
// window colour.
const QColor kHandleColor(255, 255, 255);
const QColor kHandleRimColor(40, 40, 40);
const QColor kClickMarkColor(255, 140, 0);
constexpr int kHandleHalfWidth = 4;
constexpr int kHandleTop = 15;  // its tip, right under the marker
constexpr int kHandleBottom = 21;
constexpr int kClickMarkTop = 0;
constexpr int kClickMarkBottom = 5;  // its tip touches the groove
constexpr int kClickMarkHalfWidth = 3;

constexpr int kProgressRight = 272;  // the progress strip's full length, from column 0
constexpr int kProgressTop = 18;
constexpr int kProgressBottom = 22;
// The progress strip is shown at most this often while a replay runs.
constexpr auto kProgressRepaintPeriod = std::chrono::milliseconds(33);

// A rectangle as the bar draws them, pen and brush of one colour: columns x1 … x2 − 1, rows
// y1 … y2 − 1.
void FillRect(QPainter& painter, int x1, int y1, int x2, int y2, const QColor& color) {
    if (x2 <= x1 || y2 <= y1) return;
    painter.fillRect(x1, y1, x2 - x1, y2 - y1, color);
}

// A vertical line at column x from row y1 to y2, the end row excluded. A pen of width 2
// covers the column to the left of the line as well.
void VerticalLine(QPainter& painter, int64_t x, int y1, int y2, int penWidth, const QColor& color) {
    const QPaintDevice* device = painter.device();
    if (x < 0 || x > device->width()) return;  // off the image
    const int column = static_cast<int>(x);
    FillRect(painter, penWidth >= 2 ? column - 1 : column, y1, column + 1, y2, color);
}

// Truncates toward zero; values outside int32 (a frame far past the recording) are held at
// its ends instead of overflowing.
int32_t Trunc(double value) {
    return static_cast<int32_t>(std::clamp(value, double{INT32_MIN}, double{INT32_MAX}));
}

}  // namespace

SeekBar::SeekBar(ImageView* host, PlayerCommands& commands, PositionTextHook showPositionText)
    : host(host), commands(commands), showPositionText(std::move(showPositionText)) {
    barWidth = host->width() - 2;
    if (host->Image().size() != host->size()) host->ResizeImageToWidget();
}

void SeekBar::SetRecording(int32_t frameCount, int32_t frameInterval) {
    frames = frameCount;
    interval = frameInterval;
}

int32_t SeekBar::PixelOfFrame(int32_t frame) const {
    if (frames - 1 <= 0 || barWidth <= 0) return 0;
    return Trunc(static_cast<double>(frame) * barWidth / (frames - 1) + 0.5);
}

int32_t SeekBar::FrameOfPixel(int32_t pixel) const {
    if (barWidth <= 0 || frames <= 1) return 0;
    return Trunc(static_cast<double>(frames - 1) * pixel / barWidth + 0.5);
}

void SeekBar::Paint() {
    QImage& image = host->Image();
    if (image.isNull()) return;
    const int width = image.width();
    QPainter painter(&image);

    // Clear everything, then the groove.
    painter.fillRect(image.rect(), host->palette().color(QPalette::Window));
    FillRect(painter, 1, 5, width - 1, 10, kGrooveColor);

    // Minute ticks: one per minute, or one per ten minutes above half an hour. The step is
    // held in single precision, as the columns have always been computed from it.
    if (frames > 0 && interval > 0 && barWidth > 0) {
        const int64_t minutes = int64_t{frames} * interval / 60000;
        float pixelsPerTick =
            static_cast<float>((60000 / interval) * (static_cast<double>(barWidth) / frames));
        int64_t ticks = minutes;
        if (minutes > 30) {
            ticks = minutes / 10;
            pixelsPerTick *= 10;
        }
        const int penWidth = pixelsPerTick > 5.0f ? 2 : 1;
        const auto column = [&](int64_t i) {
            return static_cast<int64_t>(static_cast<double>(i) * pixelsPerTick + 1.0);
        };
        if (pixelsPerTick < 1.0f) {
            // Ticks less than a pixel apart hit every column from the first to the last;
            // a very long recording must not cost one line per tick.
            const int64_t last = std::min<int64_t>(column(ticks), width);
            FillRect(painter, 1, 11, static_cast<int>(last) + 1, 14, kTickColor);
        } else {
            for (int64_t i = 0; i <= ticks && column(i) <= width; ++i)
                VerticalLine(painter, column(i), 11, 14, penWidth, kTickColor);
        }
    }

    // Click marks: triangles above the groove that point at their frame, seen at a glance;
    // clicks close together make one band.
    for (int32_t frame : clicks) {
        const int c = ColumnOfFrame(frame);
        for (int row = kClickMarkTop; row < kClickMarkBottom; ++row) {
            const int half = std::min(kClickMarkHalfWidth, kClickMarkBottom - 1 - row);
            FillRect(painter, c - half, row, c + half + 1, row + 1, kClickMarkColor);
        }
    }

    progressShown = false;
    VerticalLine(painter, int64_t{markerPos} + 1, 1, 15, 2, kMarkerColor);
    // The handle: a pointer under the marker, light with a dark rim.
    const int h = markerPos + 1;
    const QPoint handle[] = {{h, kHandleTop},
                             {h + kHandleHalfWidth, kHandleTop + kHandleHalfWidth},
                             {h + kHandleHalfWidth, kHandleBottom},
                             {h - kHandleHalfWidth, kHandleBottom},
                             {h - kHandleHalfWidth, kHandleTop + kHandleHalfWidth}};
    painter.setPen(kHandleRimColor);
    painter.setBrush(kHandleColor);
    painter.drawPolygon(handle, 5);
    if (dragPos >= 0) VerticalLine(painter, int64_t{dragPos} + 1, 1, 15, 2, kDragMarkerColor);
    painter.end();
    host->update();
}

void SeekBar::SetPosition(int32_t frame) {
    const int32_t pixel = PixelOfFrame(frame);
    if (pixel == markerPos) return;
    markerPos = pixel;
    Paint();
}

void SeekBar::DragTo(int x) {
    dragPos = std::max(0, std::min(x - 1, barWidth));
    Paint();
    if (showPositionText) showPositionText(PositionText(FrameOfPixel(dragPos), frames, interval));
}

void SeekBar::MouseDown(int x, int y) {
    wasPaused = commands.PauseChecked();
    if (!wasPaused) commands.TogglePause();
    dragging = true;
    DragTo(x);
}

void SeekBar::MouseMove(int x, int y) {
    if (dragging) DragTo(x);
}

void SeekBar::MouseUp(int x, int y) {
    // A release that no press on the bar began has no target.
    if (dragPos < 0) return;
    dragging = false;
    const int32_t target = SnapToKeyFrame(FrameOfPixel(dragPos));

    dragPos = -1;
    SetPosition(target);
    Paint();
    if (target != commands.FrameIndex()) commands.JumpToFrame(target);
    if (!wasPaused) commands.TogglePause();
}

int32_t SeekBar::SnapToKeyFrame(int32_t target) const {
    const int32_t key = NearestKeyFrame(target);
    if (frames > 0) {
        const int32_t d = Trunc((static_cast<double>(key) - target) * barWidth / frames);
        if (d >= 0 && d <= 1) return key;
    }
    return target;
}

int32_t SeekBar::PreviewFrameAt(int x) const {
    for (int32_t click : clicks)
        if (std::abs(ColumnOfFrame(click) - x) <= kClickMarkHalfWidth) return click;
    return std::clamp(FrameOfPixel(std::clamp(x - 1, 0, barWidth)), 0, std::max(frames - 1, 0));
}

void SeekBar::SetClickFrames(std::vector<int32_t> clickFrames) {
    clicks = std::move(clickFrames);
    Paint();
}

int32_t SeekBar::NearestKeyFrame(int32_t target) const {
    const KeyFrameTable& keys = commands.KeyFrames();
    const size_t n = keys.size();
    if (n == 0) return 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        const int64_t a = int64_t{target} - keys[i].frame;
        const int64_t b = int64_t{keys[i + 1].frame} - target;
        if ((a > 0 && b > 0) || a == 0) return b < a ? keys[i + 1].frame : keys[i].frame;
    }
    return keys[n - 1].frame;
}

void SeekBar::DrawReplayProgress(int drawn, int total) {
    QImage& image = host->Image();
    if (total <= 0 || image.isNull()) return;
    const auto right = static_cast<int>(int64_t{kProgressRight} * (int64_t{drawn} + 1) / total);
    QPainter painter(&image);
    FillRect(painter, 2, kProgressTop, right, kProgressBottom, kProgressColor);
    painter.end();
    // The first strip after the bar was painted shows at once, and so does the whole one.
    const auto now = std::chrono::steady_clock::now();
    if (progressShown && drawn + 1 < total && now - lastProgressRepaint < kProgressRepaintPeriod) return;
    progressShown = true;
    lastProgressRepaint = now;
    host->repaint();
}

}  // namespace recplay
