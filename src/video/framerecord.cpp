/*
 * Locates the parts of a frame record without decoding them. ReadFrameRecord seeks to the record
 * and reads its cursor block and tile fields through a BoundedReader that refuses any read or skip
 * past layout.limit. Only the place and size of each shape and picture are noted, so they can be
 * read later. Each error names the frame and is an IoError when the stream's last read failed on
 * input/output, otherwise Damaged.
 */
#include "framerecord.h"

#include <string>

#include "platform/stream.h"

namespace recplay {

namespace {

// Reads int32 fields and skips byte runs, never past the frame stream's limit.
class BoundedReader {
public:
    BoundedReader(Stream& stream, int64_t limit, int32_t frame) : s_(stream), limit_(limit), frame_(frame) {}

    bool Int32(int32_t& value) {
        // With limit 100 and position 98, this fails before reading even if the file itself goes
        // on.
        if (s_.Position() + 4 > limit_) return Fail("the record runs past the end of the frame stream");
        if (!s_.ReadInt32(value)) return Fail("the record cannot be read");
        return true;
    }
    // Skips n bytes of a picture or a shape.
    bool Skip(int32_t n, const char* what) {
        if (n < 0) return Fail(std::string(what) + " has a negative size");
        // Written as n > limit − position, so position plus n is never computed and cannot
        // overflow.
        if (n > limit_ - s_.Position() || !s_.Skip(n))
            return Fail(std::string(what) + " runs past the end of the frame stream");
        return true;
    }
    int64_t Position() const { return s_.Position(); }
    // Holds a meaningful error only after a call has returned false.
    Error TakeError() { return std::move(error_); }

private:
    bool Fail(std::string detail) {
        error_ = s_.LastReadFailedIo() ? IoError(Structure::FrameRecord, std::move(detail))
                                       : Damaged(Structure::FrameRecord, std::move(detail));
        error_.frame = frame_;
        return false;
    }

    Stream& s_;
    int64_t limit_;
    int32_t frame_;
    Error error_;
};

Error PositionError(int32_t frame) {
    return Damaged(Structure::FrameRecord, "the record lies outside the frame stream").At(frame);
}

}  // namespace

Status ReadFrameRecord(Stream& stream, const RecordLayout& layout, int64_t pos, int32_t frame, FrameRecord& out) {
    // A record must start inside [0, limit): a position equal to limit holds no record.
    if (pos < 0 || pos >= layout.limit || !stream.Seek(pos)) return PositionError(frame);
    BoundedReader in(stream, layout.limit, frame);
    // Clearing keeps the reused vector to this record's tiles only.
    out.tiles.clear();
    out.hasCursor = layout.cursorRecorded;
    if (layout.cursorRecorded) {
        CursorBlock& c = out.cursor;
        if (!in.Int32(c.x) || !in.Int32(c.y) || !in.Int32(c.shapeSize)) return in.TakeError();
        c.shapePos = in.Position();
        // A size of 0 or less means no shape bytes follow, so nothing is skipped.
        if (c.shapeSize > 0 && !in.Skip(c.shapeSize, "the cursor shape")) return in.TakeError();
    }
    // Notes the tile whose picture size field is next and skips its picture.
    auto tile = [&](TileRef t) {
        if (!in.Int32(t.pictureSize)) return false;
        t.picturePos = in.Position();
        if (!in.Skip(t.pictureSize, "a picture")) return false;
        out.tiles.push_back(t);
        return true;
    };
    // Frame 0's tile takes the whole-frame rectangle from the layout.
    if (frame == 0 && !tile({0, 0, layout.width, layout.height})) return in.TakeError();
    int32_t marker = 0;
    if (!in.Int32(marker)) return in.TakeError();
    while (marker > 0) {
        TileRef t;
        if (!in.Int32(t.left) || !in.Int32(t.top) || !in.Int32(t.right) || !in.Int32(t.bottom) || !tile(t) ||
            !in.Int32(marker))
            return in.TakeError();
    }
    // The marker that ended the loop is stored, zero or negative.
    out.endMarker = marker;
    out.end = in.Position();
    return {};
}

Status ReadCursorPosition(Stream& stream, const RecordLayout& layout, int64_t pos, int32_t frame, int32_t& x,
                          int32_t& y) {
    // Reads only the first 8 bytes of a record.
    if (pos < 0 || pos >= layout.limit || !stream.Seek(pos)) return PositionError(frame);
    BoundedReader in(stream, layout.limit, frame);
    if (!in.Int32(x) || !in.Int32(y)) return in.TakeError();
    return {};
}

}  // namespace recplay
