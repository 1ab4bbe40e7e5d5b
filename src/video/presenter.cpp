#include "presenter.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "container/formatconstants.h"
#include "video/tiles.h"
#include "video/timetext.h"

namespace recplay {

namespace {

// The cursor position of a frame without a cursor on screen.
constexpr float kNoCursor = -1000.0f;

// Frame counter: its left edge lies this far from the display's right edge.
constexpr int kCounterFromRight = 100;
constexpr int kCounterPoints = 10;

// Click marks: circles of these radii.
constexpr int kClickRadius = 15;
constexpr int kOuterClickRadius = 20;
constexpr int kClickPenWidth = 2;

// A frame shown this many milliseconds behind the sound is late; after this many late
// frames the cheap stretch stays.
constexpr int64_t kLateMs = 1000;
constexpr int32_t kLateFramesForFast = 2;

// Area averaging weights are fixed point: the vertical ones sum to 1 << 7, so that the
// vertical sums fit 16-bit signed lanes, the horizontal ones to 1 << 8.
constexpr int kRowWeightBits = 7;
constexpr int kColumnWeightBits = 8;

// Pixel coordinates are held to this range: nothing further out can be visible, and sums
// with picture sizes stay far from overflow.
constexpr double kMaxCoordinate = 1 << 28;

// Truncates toward zero into the coordinate range.
int Trunc(double v) {
    if (!(v > -kMaxCoordinate)) return -static_cast<int>(kMaxCoordinate);
    if (v > kMaxCoordinate) return static_cast<int>(kMaxCoordinate);
    return static_cast<int>(v);
}

// Copies the pixels of an RGB32 source that lie under an RGB32 target placed at (x, y)
// of the source into the target; parts of the target outside the source keep their pixels.
void CopyFrom(const QImage& source, int x, int y, QImage& target) {
    const int x0 = std::max(x, 0);
    const int y0 = std::max(y, 0);
    const int x1 = std::min(x + target.width(), source.width());
    const int y1 = std::min(y + target.height(), source.height());
    if (x0 >= x1 || y0 >= y1) return;
    const size_t bytes = static_cast<size_t>(x1 - x0) * 4;
    for (int row = y0; row < y1; ++row)
        std::memcpy(target.scanLine(row - y) + static_cast<size_t>(x0 - x) * 4,
                    source.constScanLine(row) + static_cast<size_t>(x0) * 4, bytes);
}

// Draws an icon with its transparency onto a picture with its top-left corner at (x, y).
void DrawIcon(QImage& target, const QImage& icon, int x, int y) {
    if (icon.isNull() || target.isNull()) return;
    if (!QRect(x, y, icon.width(), icon.height()).intersects(target.rect())) return;
    QPainter painter(&target);
    painter.drawImage(QPoint(x, y), icon);
}

}  // namespace

void AreaScaler::MakeTaps(Taps& taps, int from, int to, int bits) {
    const int one = 1 << bits;
    taps.from = from;
    taps.to = to;
    taps.first.assign(static_cast<size_t>(to), 0);
    taps.start.assign(static_cast<size_t>(to) + 1, 0);
    taps.weights.clear();
    taps.pairStart.assign(static_cast<size_t>(to) + 1, 0);
    taps.pairs.clear();
    // Measured in units of 1 / to of a source pixel, target pixel i covers
    // [i × from, (i + 1) × from) and source pixel j covers [j × to, (j + 1) × to).
    for (int i = 0; i < to; ++i) {
        const int64_t a = int64_t{i} * from;
        const int64_t b = a + from;
        const int j0 = static_cast<int>(a / to);
        const int j1 = std::min(from, static_cast<int>((b + to - 1) / to));
        const size_t begin = taps.weights.size();
        taps.first[static_cast<size_t>(i)] = j0;
        taps.start[static_cast<size_t>(i)] = static_cast<int32_t>(begin);
        int sum = 0;
        size_t largest = begin;
        for (int j = j0; j < j1; ++j) {
            const int64_t overlap = std::min(b, int64_t{j + 1} * to) - std::max(a, int64_t{j} * to);
            const int w = static_cast<int>((overlap * one * 2 + from) / (int64_t{from} * 2));
            taps.weights.push_back(static_cast<int16_t>(w));
            sum += w;
            if (w > taps.weights[largest]) largest = taps.weights.size() - 1;
        }
        // Rounding may leave the sum a little off; the largest weight takes the difference.
        taps.weights[largest] = static_cast<int16_t>(taps.weights[largest] + (one - sum));

        taps.pairStart[static_cast<size_t>(i)] = static_cast<int32_t>(taps.pairs.size());
        for (size_t k = begin; k < taps.weights.size(); k += 2) {
            const auto low = static_cast<uint16_t>(taps.weights[k]);
            const auto high = k + 1 < taps.weights.size()
                                  ? static_cast<uint16_t>(taps.weights[k + 1])
                                  : uint16_t{0};
            taps.pairs.push_back(low | uint32_t{high} << 16);
        }
    }
    taps.start[static_cast<size_t>(to)] = static_cast<int32_t>(taps.weights.size());
    taps.pairStart[static_cast<size_t>(to)] = static_cast<int32_t>(taps.pairs.size());
}

bool AreaScaler::Scale(const QImage& source, QImage& target) {
    const int sw = source.width(), sh = source.height();
    const int tw = target.width(), th = target.height();
    if (source.format() != QImage::Format_RGB32 || target.format() != QImage::Format_RGB32 ||
        tw <= 0 || th <= 0 || tw > sw || th > sh)
        return false;
    if (columns_.from != sw || columns_.to != tw) MakeTaps(columns_, sw, tw, kColumnWeightBits);
    if (rows_.from != sh || rows_.to != th) MakeTaps(rows_, sh, th, kRowWeightBits);
    const size_t channels = static_cast<size_t>(sw) * 4;
    rowSums_.assign(channels + 4, 0);
    int16_t* sums = rowSums_.data();
    // The four bytes of a pixel are averaged alike, so the byte order does not matter and
    // the opaque alpha byte stays 255.
    constexpr int kShift = kRowWeightBits + kColumnWeightBits;
    constexpr int32_t kHalf = 1 << (kShift - 1);

    for (int ty = 0; ty < th; ++ty) {
        // Vertical: the weighted sum of the source rows under this target row, each channel
        // at most 255 × 128.
        const int32_t firstRow = rows_.first[static_cast<size_t>(ty)];
        const int32_t begin = rows_.start[static_cast<size_t>(ty)];
        const int32_t end = rows_.start[static_cast<size_t>(ty) + 1];
        for (int32_t k = begin; k < end; ++k) {
            const int16_t w = rows_.weights[static_cast<size_t>(k)];
            const uchar* src = source.constScanLine(firstRow + (k - begin));
            if (k == begin) {
                for (size_t c = 0; c < channels; ++c) sums[c] = static_cast<int16_t>(w * src[c]);
            } else {
                for (size_t c = 0; c < channels; ++c)
                    sums[c] = static_cast<int16_t>(sums[c] + w * src[c]);
            }
        }
        // Horizontal: the weighted sum of those columns, two source pixels at a time.
        uchar* out = target.scanLine(ty);
        for (int tx = 0; tx < tw; ++tx, out += 4) {
            const int16_t* px =
                sums + static_cast<size_t>(columns_.first[static_cast<size_t>(tx)]) * 4;
            const int32_t pairEnd = columns_.pairStart[static_cast<size_t>(tx) + 1];
            int32_t p = columns_.pairStart[static_cast<size_t>(tx)];
#if defined(__SSE2__)
            __m128i acc = _mm_setzero_si128();
            for (; p < pairEnd; ++p, px += 8) {
                // Pixels j and j + 1 as channel pairs (c0 j, c0 j+1, c1 j, …) times (w, w').
                const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
                const __m128i paired = _mm_unpacklo_epi16(both, _mm_srli_si128(both, 8));
                const __m128i weights =
                    _mm_set1_epi32(static_cast<int32_t>(columns_.pairs[static_cast<size_t>(p)]));
                acc = _mm_add_epi32(acc, _mm_madd_epi16(paired, weights));
            }
            acc = _mm_srli_epi32(_mm_add_epi32(acc, _mm_set1_epi32(kHalf)), kShift);
            acc = _mm_packs_epi32(acc, acc);
            acc = _mm_packus_epi16(acc, acc);
            const int32_t pixel = _mm_cvtsi128_si32(acc);
            std::memcpy(out, &pixel, 4);
#else
            int32_t acc[4] = {0, 0, 0, 0};
            for (; p < pairEnd; ++p, px += 8) {
                const uint32_t pair = columns_.pairs[static_cast<size_t>(p)];
                const int32_t w0 = static_cast<int16_t>(pair & 0xFFFF);
                const int32_t w1 = static_cast<int16_t>(pair >> 16);
                for (int c = 0; c < 4; ++c) acc[c] += w0 * px[c] + w1 * px[c + 4];
            }
            for (int c = 0; c < 4; ++c) out[c] = static_cast<uchar>((acc[c] + kHalf) >> kShift);
#endif
        }
    }
    return true;
}

int32_t FollowCursor(float cursor, int32_t scroll, int32_t display, int32_t picture) {
    const int32_t half = display / 2;
    const int32_t third = display / 3;
    const double at = cursor;
    const double centre = static_cast<double>(half) + scroll;
    if (std::abs(at - centre) > third) scroll = Trunc(at - half);
    // Both limits in turn: a display wider than the picture thus always gets the negative
    // offset that puts the picture against its right edge, frame after frame.
    scroll = std::max(scroll, 0);
    if (int64_t{picture} < int64_t{display} + scroll) scroll = picture - display;
    return scroll;
}

int32_t HoldScroll(int32_t scroll, int32_t display, int32_t picture) {
    return std::clamp(scroll, 0, std::max(picture - display, 0));
}

FramePresenter::FramePresenter(RecordingState& state, PresenterState& presenter)
    : state_(state), presenter_(presenter) {
    counterFont_ = QFont(QString::fromUtf8(
        format::kDisplayFontFace.data(), static_cast<qsizetype>(format::kDisplayFontFace.size())));
    counterFont_.setPointSize(kCounterPoints);
    counterFont_.setBold(true);
}

void FramePresenter::EnsureDisplayFormat() {
    QImage& display = presenter_.displayImage;
    if (!display.isNull() && display.format() != QImage::Format_RGB32)
        display = display.convertToFormat(QImage::Format_RGB32);
}

void FramePresenter::PrepareCursorBackground() {
    const QImage& icon = state_.cursorIcon;
    if (icon.isNull()) {
        presenter_.cursorBackground = QImage();
    } else {
        presenter_.cursorBackground = QImage(icon.size(), QImage::Format_RGB32);
        presenter_.cursorBackground.fill(Qt::black);
    }
}

void FramePresenter::ShowFrame(int32_t frameIndex, int32_t frameLag, int32_t frameInterval, int32_t frameCount) {
    FindClickMark(frameIndex);
    EnsureDisplayFormat();
    // A new cursor shape may have another size than the one the background was made for.
    if (presenter_.cursorBackground.size() != state_.cursorIcon.size()) PrepareCursorBackground();
    if (presenter_.scaled) {
        ShowStretched(frameLag, frameInterval);
    } else {
        ShowOneToOne();
    }
    if (state_.playerSettings.Get(PlayerSettings::kShowFrameCounter) == 1)
        DrawFrameCounter(frameIndex, frameInterval, frameCount);
}

void FramePresenter::FindClickMark(int32_t frameIndex) {
    presenter_.clickMarkShown = false;
    if (state_.playerSettings.Get(PlayerSettings::kClickListPresent) != 1) return;
    if (const ClickMarkEntry* mark = state_.clicks.At(frameIndex)) {
        clickMark_ = *mark;
        presenter_.clickMarkShown = true;
    }
}

void FramePresenter::Stretch(const QImage& source) {
    QImage& display = presenter_.displayImage;
    if (display.isNull() || source.isNull()) return;
    if (display.size() == source.size()) {
        DrawTile(display, source, 0, 0);
        return;
    }
    if (presenter_.fastScaling) {
        QPainter painter(&display);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(display.rect(), source);
        return;
    }
    if (scaler_.Scale(source, display)) return;
    // Enlarging in either direction: Qt's smooth scaling.
    const QImage scaled =
        source.scaled(display.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_RGB32);
    DrawTile(display, scaled, 0, 0);
}

void FramePresenter::ShowStretched(int32_t frameLag, int32_t frameInterval) {
    QImage& frame = state_.frameBitmap;
    QImage& background = presenter_.cursorBackground;
    const bool cursor = state_.CursorRecorded() && !state_.cursorIcon.isNull();
    const int cx = Trunc(state_.cursorX);
    const int cy = Trunc(state_.cursorY);
    // The cursor goes into the frame picture for the one scaled draw, and out again after.
    if (cursor) {
        CopyFrom(frame, cx, cy, background);
        DrawIcon(frame, state_.cursorIcon, cx, cy);
    }
    if (int64_t{frameLag} * frameInterval >= kLateMs) {
        if (presenter_.lateFrameCount < std::numeric_limits<int32_t>::max())
            ++presenter_.lateFrameCount;
        presenter_.fastScaling = true;
    } else if (presenter_.lateFrameCount < kLateFramesForFast) {
        presenter_.fastScaling = false;
    }
    Stretch(frame);
    if (cursor) DrawTile(frame, background, cx, cy);
}

void FramePresenter::ShowOneToOne() {
    QImage& display = presenter_.displayImage;
    const QImage& frame = state_.frameBitmap;
    if (state_.CursorRecorded() && !presenter_.panned) {
        presenter_.scrollX =
            FollowCursor(state_.cursorX, presenter_.scrollX, display.width(), frame.width());
        presenter_.scrollY =
            FollowCursor(state_.cursorY, presenter_.scrollY, display.height(), frame.height());
    } else {
        // Where the viewer dragged the view (without cursor data it stays there).
        presenter_.scrollX = HoldScroll(presenter_.scrollX, display.width(), frame.width());
        presenter_.scrollY = HoldScroll(presenter_.scrollY, display.height(), frame.height());
    }
    DrawTile(display, frame, -presenter_.scrollX, -presenter_.scrollY);
    if (presenter_.clickMarkShown &&
        state_.playerSettings.Get(PlayerSettings::kDrawClickMarks) == 1)
        DrawClickMark();
    if (state_.CursorRecorded())
        DrawCursorOnDisplay(Trunc(double{state_.cursorX} - presenter_.scrollX),
                            Trunc(double{state_.cursorY} - presenter_.scrollY));
}

void FramePresenter::DrawClickMark() {
    QImage& display = presenter_.displayImage;
    if (!clickMark_.drawable || display.isNull()) return;
    const int64_t x = int64_t{clickMark_.x} - presenter_.scrollX;
    const int64_t y = int64_t{clickMark_.y} - presenter_.scrollY;
    // Marks that cannot touch the display are not drawn (and their coordinates stay small).
    const int reach = kOuterClickRadius + kClickPenWidth;
    if (x < -reach || y < -reach || x > display.width() + reach || y > display.height() + reach)
        return;
    QPainter painter(&display);
    painter.setBrush(Qt::NoBrush);
    const QColor colour = clickMark_.kind == ClickKind::Yellow ? QColor(255, 255, 0) : QColor(255, 0, 0);
    painter.setPen(QPen(colour, kClickPenWidth));
    const QPointF centre(static_cast<double>(x), static_cast<double>(y));
    if (clickMark_.kind == ClickKind::DoubleRed) painter.drawEllipse(centre, kOuterClickRadius, kOuterClickRadius);
    painter.drawEllipse(centre, kClickRadius, kClickRadius);
}

void FramePresenter::DrawCursorOnDisplay(int x, int y) {
    QImage& display = presenter_.displayImage;
    QImage& background = presenter_.cursorBackground;
    if (display.isNull() || background.isNull()) return;
    CopyFrom(display, x, y, background);
    DrawIcon(display, state_.cursorIcon, x, y);
}

void FramePresenter::DrawFrameCounter(int32_t frameIndex, int32_t frameInterval,
                                      int32_t frameCount) {
    QImage& display = presenter_.displayImage;
    if (display.isNull()) return;
    const QString text = TimeText(int64_t{frameIndex} + 1, frameInterval) + QLatin1Char('/') +
                         TimeText(frameCount, frameInterval);
    QPainter painter(&display);
    painter.setFont(counterFont_);
    painter.setPen(QColor(255, 0, 0));
    const QFontMetrics metrics(counterFont_, &display);
    painter.drawText(QPoint(display.width() - kCounterFromRight, metrics.ascent()), text);
}

GlideUpdate FramePresenter::GlideCursor(int32_t subTick, int32_t glideSteps) {
    GlideUpdate update{false, subTick, glideSteps};
    if (!state_.CursorRecorded()) return update;
    if ((state_.cursorX == kNoCursor && state_.cursorY == kNoCursor) ||
        (state_.nextCursorX == kNoCursor && state_.nextCursorY == kNoCursor))
        return update;
    // The cursor rests on a clicked point for the first half of the interval, then glides
    // over the steps that remain.
    if (presenter_.clickMarkShown) {
        if (subTick > glideSteps / 2) {
            update = {true, 0, glideSteps - subTick};
            presenter_.clickMarkShown = false;
        }
        return update;
    }
    if (presenter_.scaled) return update;
    if (subTick < 1 || subTick >= glideSteps) return update;
    EnsureDisplayFormat();
    QImage& display = presenter_.displayImage;
    QImage& background = presenter_.cursorBackground;
    if (display.isNull() || background.isNull()) return update;

    const double sx = Trunc(double{state_.cursorX} - presenter_.scrollX);
    const double sy = Trunc(double{state_.cursorY} - presenter_.scrollY);
    const double dx = state_.nextCursorX - state_.cursorX;
    const double dy = state_.nextCursorY - state_.cursorY;
    const double s = subTick;
    const double g = glideSteps;
    // Erase where the cursor was drawn last, then save and draw at the new place.
    DrawTile(display, background, Trunc(dx * (s - 1) / g + sx), Trunc(dy * (s - 1) / g + sy));
    DrawCursorOnDisplay(Trunc(dx * s / g + sx), Trunc(dy * s / g + sy));
    return update;
}

void FramePresenter::ShowFirstPicture() {
    EnsureDisplayFormat();
    presenter_.scrollX = 0;
    presenter_.scrollY = 0;
    if (presenter_.scaled) {
        Stretch(state_.frameBitmap);
        return;
    }
    DrawTile(presenter_.displayImage, state_.frameBitmap, 0, 0);
    if (state_.CursorRecorded()) {
        if (presenter_.cursorBackground.size() != state_.cursorIcon.size())
            PrepareCursorBackground();
        DrawCursorOnDisplay(Trunc(state_.cursorX), Trunc(state_.cursorY));
    }
}

}  // namespace recplay
