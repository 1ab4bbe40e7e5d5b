#pragma once
// The frame records of one recording, made picture by picture: frame 0 and every key frame
// whole, the other frames as the areas that changed or the tiles given, each with its cursor
// block. The records are handed out one at a time for the caller to store where it writes.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "container/keyframeindex.h"
#include "video/scramble.h"
#include "writer/pictureencoder.h"

namespace recplay {

struct RecordingOptions;

// The cursor of one frame: the top-left corner of its picture, and its shape when it
// changed (a null picture: unchanged).
struct CursorSample {
    int32_t x = -1000;
    int32_t y = -1000;
    QImage shape;
};

// Tiles given for a frame: rectangles with their pictures, painted in order.
using FrameTiles = std::vector<std::pair<QRect, QImage>>;

// Makes the records of one recording's frames. Errors of the caller (a picture of the wrong
// size, bad protection settings) throw std::invalid_argument and leave the writer as it was.
class FrameRecordWriter {
public:
    explicit FrameRecordWriter(const RecordingOptions& options);

    // The record of the next frame from the whole screen picture: frame 0 and key frames
    // carry the whole picture, the other frames the areas that changed since the previous
    // frame. The bytes stay valid until the next call.
    std::span<const uint8_t> AddFrame(const QImage& picture, const CursorSample& cursor);

    // The record of the next frame with exactly these tiles (they may overlap or repeat),
    // painted in order onto the current picture. Frame 0 and key frames are written whole,
    // from the current picture after painting.
    std::span<const uint8_t> AddFrameTiles(const CursorSample& cursor, const FrameTiles& tiles);

    // Whether the next frame added is written whole (frame 0 and every key frame).
    bool NextIsKeyFrame() const;
    int32_t FrameCount() const { return frameCount_; }
    // Frame numbers and record offsets (from the frame stream's first byte) of key frames.
    const std::vector<KeyFrame>& KeyFrames() const { return keyFrames_; }
    // Pictures written so far, whole pictures of frame 0 and key frames included.
    int64_t TilesWritten() const { return tilesWritten_; }
    // The bytes of all records so far.
    int64_t RecordBytes() const { return recordBytes_; }
    // The picture as of the last frame added, as the recorder saw it (before coding).
    const QImage& CurrentPicture() const { return current_; }
    const Protection& PictureProtection() const { return protection_; }

private:
    void BeginRecord(const CursorSample& cursor, bool keyFrame);
    void WriteWholeFrame();
    void WriteTile(const QRect& rect, const QImage& tile);
    void WriteCodedTile(const QRect& rect, std::span<const uint8_t> data);
    std::span<const uint8_t> EndRecord();
    QImage CheckedPicture(const QImage& picture) const;

    int32_t width_, height_;
    int keyFrameInterval_;
    bool cursorRecorded_;
    PictureOptions picture_;
    Protection protection_;
    QImage current_;
    std::vector<uint8_t> record_;  // the record being made
    std::vector<KeyFrame> keyFrames_;
    std::vector<uint8_t> lastShape_;  // icon file of the last cursor shape written
    // The coded whole picture of the last key frame, written again while nothing is painted
    // (a still screen's key frames cost no coding).
    std::vector<uint8_t> lastWhole_;
    bool paintedSinceWhole_ = true;
    int32_t frameCount_ = 0;
    int64_t tilesWritten_ = 0;
    int64_t recordBytes_ = 0;
};

// The protection a recording's options ask for; std::invalid_argument when its secret is
// missing or too long.
Protection RecordingProtection(const RecordingOptions& options);

}  // namespace recplay
