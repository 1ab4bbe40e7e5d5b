#pragma once
// The frame presenter: shows the frame picture on the main window's display image, either
// stretched over the whole image or at 1:1 in a view that follows the cursor, with the
// cursor, the click mark and the frame counter on top; between two frames it glides the
// cursor toward its next position.

#include <QFont>
#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "video/recordingstate.h"

namespace recplay {

// What the presenter keeps on the main window's side: the display image and the view.
struct PresenterState {
    // The display image's bitmap: always the display control's size, RGB32. The caller
    // repaints the control after each presenter operation.
    QImage displayImage;
    int32_t scrollX = 0;  // offset of the 1:1 view into the frame picture
    int32_t scrollY = 0;
    // The viewer dragged the 1:1 view: it stays where it was dragged until the next frame
    // step (then it follows the cursor again, when the recording has one).
    bool panned = false;
    int32_t lateFrameCount = 0;   // frames shown a second or more behind; the loader sets 0
    bool clickMarkShown = false;  // the frame on screen has a click mark (held by the glide)
    bool scaled = false;          // stretched display; 1:1 display when false
    bool fastScaling = false;     // stretch mode: false smooth (area averaging), true nearest
    QImage cursorBackground;      // RGB32: the pixels under the cursor image last drawn
};

// What a glide step did to the engine's glide counters.
struct GlideUpdate {
    // True when a click mark hold ended: the engine takes both values below. Otherwise
    // they repeat the values passed in.
    bool countersChanged = false;
    int32_t subTick = 0;
    int32_t glideSteps = 0;
};

// Shrinks RGB32 pictures by area averaging: each target pixel is the mean of the source
// area it covers. Keeps its weight tables between calls of the same sizes.
class AreaScaler {
public:
    // Scales all of source onto all of target (both RGB32, target not larger than source
    // in either direction; otherwise nothing is drawn and false is returned).
    bool Scale(const QImage& source, QImage& target);

private:
    // For each target pixel along one axis: its first source pixel and its weights
    // (fixed point, summing to 1 << bits).
    struct Taps {
        int from = 0;
        int to = 0;
        std::vector<int32_t> first;
        std::vector<int32_t> start;  // index into weights; one more entry than pixels
        std::vector<int16_t> weights;
        // The weights again two by two (the second of an odd count is 0), one pair per
        // 32-bit entry, for summing two source pixels at a time.
        std::vector<int32_t> pairStart;
        std::vector<uint32_t> pairs;
    };
    static void MakeTaps(Taps& taps, int from, int to, int bits);

    Taps columns_;
    Taps rows_;
    // One source-wide row of vertically averaged channels (below 1 << 15), with room for
    // one pixel more than the row: pair sums may read it with weight 0.
    std::vector<int16_t> rowSums_;
};

// The 1:1 view offset along one axis: when the cursor lies more than a third of the
// display from the view's centre, the view centres on it; then the offset is held to the
// picture: not below 0, and not beyond picture − display, which wins when the display is
// wider than the picture (a negative offset: the picture lies against the far edge).
int32_t FollowCursor(float cursor, int32_t scroll, int32_t display, int32_t picture);
// A view offset the viewer dragged, held within the picture: from 0 to picture − display (0
// when the display is the larger: the picture then stays at the top-left corner).
int32_t HoldScroll(int32_t scroll, int32_t display, int32_t picture);

// Shows the frame picture of a recording on the display image of a PresenterState. It
// reads nothing from the file: the frame source has brought the picture and the cursor
// fields to the frame shown. The stretched display draws the cursor into the frame picture
// for its one scaled draw and takes it out again: the picture is left as it was found.
class FramePresenter {
public:
    FramePresenter(RecordingState& state, PresenterState& presenter);

    // Shows frame frameIndex, whose picture is in the frame picture: finds the frame's click
    // mark and shows the picture stretched or at 1:1 with cursor, click mark and frame
    // counter. frameLag × frameInterval of a second or more counts the frame as late
    // (stretched display).
    void ShowFrame(int32_t frameIndex, int32_t frameLag, int32_t frameInterval, int32_t frameCount);

    // One glide sub-step (subTick already counted, below glideSteps): while a click mark
    // holds the cursor nothing moves until subTick passes half of glideSteps, when the
    // counters are rewritten to glide over the steps that remain; otherwise, in 1:1
    // display, the cursor moves subTick / glideSteps of the way to its next position.
    GlideUpdate GlideCursor(int32_t subTick, int32_t glideSteps);

    // Sizes the cursor background to the cursor image (after a load).
    void PrepareCursorBackground();

    // Shows the first picture of a load: stretched over the whole display without cursor,
    // or at (0, 0) with the cursor (the view is reset to the top-left corner).
    void ShowFirstPicture();

private:
    void FindClickMark(int32_t frameIndex);
    void ShowStretched(int32_t frameLag, int32_t frameInterval);
    void ShowOneToOne();
    void Stretch(const QImage& source);
    void DrawClickMark();
    void DrawFrameCounter(int32_t frameIndex, int32_t frameInterval, int32_t frameCount);
    // Saves the display pixels under the cursor image at (x, y) and draws it there.
    void DrawCursorOnDisplay(int x, int y);
    void EnsureDisplayFormat();

    RecordingState& state_;
    PresenterState& presenter_;
    ClickMarkEntry clickMark_;  // the mark of the frame shown (valid while clickMarkShown)
    AreaScaler scaler_;
    QFont counterFont_;
};

}  // namespace recplay
