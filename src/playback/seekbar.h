#pragma once
// The seek bar: a self-drawn bar on an image of the control window that shows where playback
// stands and lets the user drag to another frame.

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace recplay {

class ImageView;
class PlayerCommands;

// The seek bar, painted onto a host image of 274 × 24 pixels. Pixel positions are relative
// to the bar: position p is drawn at image column p + 1, for p in 0 … barWidth.
class SeekBar {
public:
    // Shows the position text while the user drags.
    using PositionTextHook = std::function<void(const QString& text)>;

    // barWidth is fixed here: the host's width − 2.
    SeekBar(ImageView* host, PlayerCommands& commands, PositionTextHook showPositionText);

    // The loader hands over the frame count and the frame interval (ms) of every recording.
    void SetRecording(int32_t frameCount, int32_t frameInterval);

    // Clears the host image and draws groove, minute ticks, playback and drag markers.
    void Paint();
    // Moves the playback marker to the pixel of a frame; repaints only when it changes.
    void SetPosition(int32_t frame);

    // Mouse events of the host image (only X is used).
    void MouseDown(int x, int y);
    void MouseMove(int x, int y);
    void MouseUp(int x, int y);

    // The key frame nearest to a target frame (a tie goes to the earlier one; after the last
    // key frame the last one; 0 for an empty index).
    int32_t NearestKeyFrame(int32_t target) const;
    // The target a release at a frame seeks to: the nearest key frame when it lies less than
    // two pixels after or one pixel before the frame, else the frame itself.
    int32_t SnapToKeyFrame(int32_t target) const;

    // The frames of the recorded clicks, marked below the groove (empty: none).
    void SetClickFrames(std::vector<int32_t> clickFrames);
    // The frame a hover at column x previews: the frame under it, or the click whose mark
    // lies within two columns.
    int32_t PreviewFrameAt(int x) const;
    // The pixel column of a frame in the host image.
    int32_t ColumnOfFrame(int32_t frame) const { return PixelOfFrame(frame) + 1; }

    // The replay progress strip below the bar, after tile drawn (0-based) of total; the
    // host is repainted at once, but at most about 30 times a second (and always for the
    // last tile), so that a replay of many small tiles does not wait on repaints. The next
    // Paint wipes it.
    void DrawReplayProgress(int drawn, int total);

    int32_t BarWidth() const { return barWidth; }
    int32_t MarkerPos() const { return markerPos; }
    int32_t DragPos() const { return dragPos; }
    // The frame under the drag marker (while dragging).
    int32_t DragFrame() const { return FrameOfPixel(dragPos); }
    bool Dragging() const { return dragging; }
    int32_t Frames() const { return frames; }
    int32_t Interval() const { return interval; }

private:
    int32_t PixelOfFrame(int32_t frame) const;
    int32_t FrameOfPixel(int32_t pixel) const;
    void DragTo(int x);

    ImageView* host;
    PlayerCommands& commands;
    PositionTextHook showPositionText;

    int32_t barWidth = 0;
    bool dragging = false;
    int32_t markerPos = 0;
    bool wasPaused = false;
    int32_t frames = 1;
    int32_t interval = 1000;
    int32_t dragPos = -1;
    std::vector<int32_t> clicks;
    bool progressShown = false;  // a progress strip was shown since the last Paint
    std::chrono::steady_clock::time_point lastProgressRepaint{};
};

}  // namespace recplay
