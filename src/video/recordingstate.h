#pragma once
// The state of the recording being played, as the frame source and the presenter share it:
// the recording's fixed structures, its protection, the frame picture and the cursor fields.
// The frame source writes the picture and the cursor; the presenter only reads them. The
// main window owns one; tests and tools make their own.

#include <QImage>
#include <cstdint>
#include <vector>

#include "container/clicklist.h"
#include "container/keyframeindex.h"
#include "container/structures.h"
#include "video/scramble.h"

namespace recplay {

// Everything the frame readers need to know about the current recording.
struct RecordingState {
    int64_t frameStreamStart = 0;    // absolute offset of the frame stream header
    int64_t frameStreamLimit = 0;    // the frame stream's bytes end before this offset
    FrameStreamHeader streamHeader;
    PlayerSettings playerSettings;
    KeyFrameTable keyFrameIndex;
    ClickTable clicks;  // empty unless the click list flag is 1
    OverlayBlock overlay;
    Protection protection;

    QImage frameBitmap;  // the frame picture, always streamHeader.width × height, RGB32

    float cursorX = 0;
    float cursorY = 0;
    float nextCursorX = 0;
    float nextCursorY = 0;
    QImage cursorIcon;  // ARGB32 with the icon's transparency
    std::vector<uint8_t> cursorShapeBytes;

    int32_t PictureCodingKind() const { return playerSettings.Get(PlayerSettings::kPictureCodingKind); }
    bool CursorRecorded() const { return streamHeader.HasCursor(); }
    int32_t FrameCount() const { return streamHeader.frameCount; }
};

}  // namespace recplay
