#pragma once
// Turns the cursor and the clicks a source delivers into the recording's cursor samples and
// click marks.

#include <QSize>
#include <chrono>
#include <cstdint>
#include <optional>

#include "capture/capturesource.h"
#include "writer/recordingwriter.h"

namespace recplay {

class PointerTrack {
public:
    // The cursor sample of a frame: the top-left corner of the cursor's picture (-1000, -1000
    // when it is not visible), with its shape when the shape differs from the last one given.
    CursorSample Sample(const CursorState& state);

    // The click mark of a press on frame `frame` of a picture of `size`: a left press is a red
    // circle, a second left press soon after and near the first (a double click) two red
    // circles, the other buttons a yellow circle. Nothing for a press outside the picture.
    std::optional<ClickMark> Mark(const CapturedClick& click, int32_t frame, QSize size);

private:
    uint64_t lastSerial_ = 0;
    bool anyShape_ = false;
    std::optional<CapturedClick> lastLeft_;
};

}  // namespace recplay
