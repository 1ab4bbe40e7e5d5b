#pragma once
// The frame source: owns the reading position in one recording's frame records and brings
// the frame picture and the cursor fields of a RecordingState to any frame. Everything that
// reads frames (the player, recpack, benchmarks, fuzz targets, tests) goes through it:
// SeekTo(t) makes frame t the next one, Next() applies the next record.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <vector>

#include "container/result.h"
#include "video/coverage.h"
#include "video/decodehelper.h"
#include "video/framerecord.h"
#include "video/overlay.h"
#include "video/picturedecoder.h"
#include "video/recordingstate.h"

namespace recplay {

class Stream;

// What the replay of a seek reports while it draws: after each kept tile (drawn so far,
// all kept tiles), and once at the end of a replay that drew tiles.
struct ReplayProgress {
    std::function<void(int drawn, int total)> tileDrawn;
    std::function<void()> finished;
};

// What applying records did. A bad tile or cursor shape does not stop a frame: it is left
// out (its rectangle keeps its pixels, the cursor its image) and reported here.
struct FrameReport {
    int tiles = 0;       // tiles the records held
    int tilesDrawn = 0;  // tiles decoded and drawn
    std::vector<Error> problems;
};

// Reads one recording's frame records through a stream (which it positions as it needs;
// the stream's position means nothing between calls).
class FrameSource {
public:
    // state comes from OpenRecording; its frame picture is drawn into from here on.
    FrameSource(Stream& stream, RecordingState& state);
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    RecordingState& State() { return state_; }
    const RecordingState& State() const { return state_; }
    // The frame Next() applies; FrameCount() after the last one.
    int32_t NextFrame() const { return next_; }

    // Makes frame t (0 … frame count) the next one: the frame picture becomes the picture
    // after frame t − 1 (replayed from the nearest key frame), the cursor's next position
    // is read ahead. An error changes neither the picture nor the position.
    Result<FrameReport> SeekTo(int32_t t, const ReplayProgress* progress = nullptr);

    // Seeks to frame t (0 … frame count − 1) and applies it: the picture, cursor and position
    // SeekTo(t) then Next() give, for less work: the earlier pictures that frame t paints
    // over are never decoded, and the pictures left are decoded on two threads.
    Result<FrameReport> JumpTo(int32_t t, const ReplayProgress* progress = nullptr);

    // Applies the record of frame NextFrame(): the cursor (position and a new shape), every
    // tile drawn into the frame picture, the overlay text on top; then reads the next
    // frame's cursor position ahead. EndOfStream after the last frame; an error that names
    // the frame record when the record cannot be read (the position then stays).
    Result<FrameReport> Next();

    // Pictures decoded so far (tests count the work a seek does).
    int64_t DecodedPictures() const { return pictures_.DecodedCount() + decodeHelper_.DecodedCount(); }

private:
    // The operations a seek is built from. Each leaves recordPos_ at the record of the
    // frame after the one it brings the picture to.
    void PositionAtKeyFrame(size_t k);
    Status DecodeKeyFrame(size_t k, FrameReport& report);
    // With applyTarget, frame t itself is applied as Next() applies it (its cursor and
    // tiles, over the picture of frame t − 1), and what its tiles paint over is not decoded.
    Status ReplayToFrame(int32_t t, const ReplayProgress* progress, FrameReport& report, bool applyTarget = false);

    // Reads the next record's cursor position into nextCursorX and nextCursorY.
    void ReadCursorAhead();
    // Loads a cursor shape the record points to; a shape that does not load is reported.
    void LoadCursorShape(const CursorBlock& cursor, int32_t frame, FrameReport& report);
    // Which of the tiles (null rectangles stand for bad ones) to decode: those that later
    // tiles do not paint over completely, within the painting budget.
    std::vector<uint8_t> TilesToDecode(const std::vector<QRect>& rects, int32_t frame, FrameReport& report);
    // Decodes and draws the tiles of the record just read (a key frame's first tile covers
    // the frame); a bad tile is reported and left out, an input/output failure ends it.
    Status ApplyRecordTiles(int32_t frame, bool keyFrame, FrameReport& report);
    Error ReadError(const char* what, int32_t frame) const;

    // A seek decodes its pictures in batches of at most this many tiles and pixels.
    static constexpr size_t kBatchTiles = 256;
    static constexpr int64_t kBatchPixels = 4 * 1024 * 1024;
    static constexpr int64_t kKeptScratchBytes = 1024 * 1024;  // decoded tiles kept after a replay

    Stream& stream_;
    RecordingState& state_;
    RecordLayout layout_;
    PictureDecoder pictures_;
    DecodeHelper decodeHelper_;
    int32_t next_ = 0;
    int64_t recordPos_ = 0;  // start of the record of frame next_
    // Scratch kept between calls.
    FrameRecord record_;
    std::vector<uint8_t> pictureBytes_;
    QImage tilePicture_;  // one decoded tile before it is drawn
    QImage spareFrame_;   // a whole-frame picture is decoded here, then swapped in
    OverlayStamp overlay_;
    CoverageGrid coverage_;
    std::vector<QRect> recordRects_;
    std::vector<std::vector<uint8_t>> batchBytes_;
    // A batch's decoded pictures, kept between batches: a tile of the size of the one decoded
    // in its place before reuses its memory.
    std::vector<QImage> batchPictures_;
    std::vector<Status> batchDecoded_;
};

}  // namespace recplay
