#pragma once
// The one reader of the frame record layout: a record's cursor block and tiles, located
// without decoding anything (pictures and cursor shapes are skipped, their places noted).
// It reads only inside the frame stream.

#include <cstdint>
#include <vector>

#include "container/result.h"

namespace recplay {

class Stream;

// The cursor block at the start of a record (when the cursor is recorded).
struct CursorBlock {
    int32_t x = 0;
    int32_t y = 0;
    int32_t shapeSize = 0;  // 0 or less: the shape is unchanged
    int64_t shapePos = 0;   // where the shape's bytes begin
};

// One tile: its rectangle's fields as stored, and where its picture lies.
struct TileRef {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int64_t picturePos = 0;  // first byte of the picture data (after its size field)
    int32_t pictureSize = 0;
};

// A frame record as it lies in the file.
struct FrameRecord {
    bool hasCursor = false;
    CursorBlock cursor;
    std::vector<TileRef> tiles;  // in record order; frame 0's one tile covers the frame
    int32_t endMarker = 0;
    int64_t end = 0;  // the first byte after the record: the next record's start
};

// Where the frame records lie and how they are laid out.
struct RecordLayout {
    int64_t limit = 0;  // the frame stream's bytes end before this offset
    bool cursorRecorded = false;
    int32_t width = 0;  // frame size: the rectangle of frame 0's tile
    int32_t height = 0;
};

// Reads the layout of the record of frame `frame` that starts at pos into out (whose tile
// list is reused). Frame 0's record has one tile without marker and rectangle. An error
// (the record runs past the frame stream, a negative size, or the file cannot be read)
// names the frame record and the frame.
Status ReadFrameRecord(Stream& stream, const RecordLayout& layout, int64_t pos, int32_t frame, FrameRecord& out);

// Reads the cursor x and y at the start of the record at pos.
Status ReadCursorPosition(Stream& stream, const RecordLayout& layout, int64_t pos, int32_t frame, int32_t& x,
                          int32_t& y);

}  // namespace recplay
