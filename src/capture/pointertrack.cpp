/*
 * Turns each frame's cursor state into a cursor sample and each press into a click mark. The two
 * calls keep separate state: Sample remembers the serial of the last shape it handed out, so a
 * shape travels only when it changes, and Mark remembers the last single left press, so that a
 * second one close in time and place becomes a double click.
 */
#include "capture/pointertrack.h"

#include <cstdlib>

namespace recplay {

namespace {

// A second left press within this time and distance of the first makes a double click.
constexpr std::chrono::milliseconds kDoubleClickTime{500};
constexpr int kDoubleClickDistance = 4;

}  // namespace

// A hidden cursor, or one with no shape, gives the default sample untouched.
CursorSample PointerTrack::Sample(const CursorState& state) {
    CursorSample sample;
    if (!state.visible || !state.shape) return sample;
    // The sample holds the picture's top-left corner: position (100, 50) with hot spot (4, 4)
    // gives (96, 46).
    sample.x = state.position.x() - state.shape->hotSpot.x();
    sample.y = state.position.y() - state.shape->hotSpot.y();
    // The first shape always travels; after that, only a shape whose serial differs from the last
    // one sent.
    if (!anyShape_ || state.shape->serial != lastSerial_) {
        sample.shape = state.shape->image;
        lastSerial_ = state.shape->serial;
        anyShape_ = true;
    }
    return sample;
}

// Presses outside the picture give no mark and leave lastLeft_ unchanged.
std::optional<ClickMark> PointerTrack::Mark(const CapturedClick& click, int32_t frame, QSize size) {
    if (click.position.x() < 0 || click.position.y() < 0 || click.position.x() >= size.width() ||
        click.position.y() >= size.height())
        return std::nullopt;
    ClickMark mark{frame, click.position.x(), click.position.y(), "1"};
    // Any button other than 1 is kind "2" and never takes part in a double click.
    if (click.button != 1) {
        mark.kind = "2";
        return mark;
    }
    // A double click needs both 500 ms or less and at most 4 pixels on each axis from the
    // remembered left press.
    if (lastLeft_ && click.time - lastLeft_->time <= kDoubleClickTime &&
        std::abs(click.position.x() - lastLeft_->position.x()) <= kDoubleClickDistance &&
        std::abs(click.position.y() - lastLeft_->position.y()) <= kDoubleClickDistance) {
        mark.kind = "3";
        lastLeft_.reset();  // a third press starts anew
        return mark;
    }
    // A left press that makes no double click becomes the one a later press is compared with.
    lastLeft_ = click;
    return mark;
}

}  // namespace recplay
