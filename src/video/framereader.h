#pragma once
// The sequential frame reader: reads the next frame record and applies it to the frame
// picture and the cursor fields. Between two frames the stream stands 8 bytes into the next
// record (after its cursor x and y, read ahead) when the cursor is recorded, else at its start.

#include <cstdint>

#include "video/framedecoder.h"

namespace recplay {

// Counts of what one frame record held.
struct FrameReadStats {
    int tiles = 0;
    int tilesDrawn = 0;
};

// Reads the record of frame frameIndex: the cursor block (the read-ahead position becomes
// the current one, a new shape is loaded), every tile drawn into the frame picture, then the
// next frame's cursor position read ahead. A bad tile is left undrawn and the frame goes
// on; false only when the record itself cannot be read.
bool ReadFrame(FrameDecoder& decoder, int32_t frameIndex, FrameReadStats* stats = nullptr);

// Reads the next frame's cursor x and y into nextCursorX and nextCursorY when the cursor is
// recorded (after a replay has left the stream at the start of a record).
bool ReadCursorAhead(RecordingState& state);

}  // namespace recplay
