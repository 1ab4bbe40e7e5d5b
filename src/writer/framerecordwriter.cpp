/*
 * Builds one frame record per picture or tile set: an optional cursor block, then the whole
 * picture or one coded tile per rectangle, then the negated frame number. The writer keeps the
 * current picture so the next frame can be compared with it or painted onto. It also keeps the
 * last coded whole picture, the last cursor icon, and counts of frames, tiles and bytes. Each Add
 * call checks its input first, then runs BeginRecord, the picture writers and EndRecord, which is
 * the only step that moves the frame count on.
 */
#include "writer/framerecordwriter.h"

#include <QPainter>
#include <algorithm>
#include <stdexcept>

#include "container/formatconstants.h"
#include "writer/byteappend.h"
#include "writer/cursorshapes.h"
#include "writer/changedareas.h"
#include "writer/iconencoder.h"
#include "writer/recordingwriter.h"

namespace recplay {

namespace {

// Leads every tile WriteCodedTile writes, including the whole-picture tile of key frames after
// frame 0.
constexpr int32_t kTileMarker = 1;

}  // namespace

// Copies only the secret the chosen mode uses. The other fields keep Protection's defaults, and
// the password's length is checked before it is copied.
Protection RecordingProtection(const RecordingOptions& o) {
    Protection p;
    p.mode = o.protection;
    switch (o.protection) {
        case ProtectionMode::None:
            break;
        case ProtectionMode::KeyNumber:
            if (o.keyNumber == 0)
                throw std::invalid_argument("RecordingWriter: key number 0 protects nothing");
            p.keyNumber = o.keyNumber;
            break;
        case ProtectionMode::Password:
            if (o.password.empty() || o.password.size() > format::kMaxPasswordLength)
                throw std::invalid_argument("RecordingWriter: a password has 1 to 20 characters");
            std::copy(o.password.begin(), o.password.end(), p.password.begin());
            break;
    }
    return p;
}

FrameRecordWriter::FrameRecordWriter(const RecordingOptions& o)
    : width_(o.width),
      height_(o.height),
      keyFrameInterval_(o.keyFrameInterval),
      cursorRecorded_(o.cursorRecorded),
      picture_(o.picture),
      protection_(RecordingProtection(o)) {
    if (width_ < 1 || height_ < 1 || width_ > format::kMaxFrameDimension ||
        height_ > format::kMaxFrameDimension)
        throw std::invalid_argument("RecordingWriter: frame size outside 1 to 16384 pixels");
    current_ = QImage(width_, height_, QImage::Format_RGB32);
    current_.fill(Qt::black);
}

// With an interval of 25, frames 0, 25, 50 and so on are whole. An interval of 0 or less makes
// only frame 0 whole.
bool FrameRecordWriter::NextIsKeyFrame() const {
    if (frameCount_ == 0) return true;
    return keyFrameInterval_ > 0 && frameCount_ % keyFrameInterval_ == 0;
}

QImage FrameRecordWriter::CheckedPicture(const QImage& picture) const {
    if (picture.width() != width_ || picture.height() != height_)
        throw std::invalid_argument("RecordingWriter: picture size differs from the recording's");
    return picture.convertToFormat(QImage::Format_RGB32);
}

std::span<const uint8_t> FrameRecordWriter::AddFrame(const QImage& picture,
                                                     const CursorSample& cursor) {
    // The picture is checked and converted before any state changes, so a wrong size throws with
    // the writer untouched.
    QImage next = CheckedPicture(picture);
    if (NextIsKeyFrame()) {
        // The cached whole picture is marked stale only when the screen really differs, so a still
        // screen reuses lastWhole_.
        paintedSinceWhole_ |= next != current_;
        current_ = std::move(next);
        BeginRecord(cursor, true);
        WriteWholeFrame();
    } else {
        // The changed areas are found against current_ before it is replaced, and each rectangle
        // is then cut from the new picture.
        const std::vector<QRect> areas = ChangedAreas(current_, next);
        BeginRecord(cursor, false);
        for (const QRect& r : areas) WriteTile(r, next.copy(r));
        paintedSinceWhole_ |= !areas.empty();
        current_ = std::move(next);
    }
    return EndRecord();
}

std::span<const uint8_t> FrameRecordWriter::AddFrameTiles(const CursorSample& cursor,
                                                          const FrameTiles& tiles) {
    const bool whole = NextIsKeyFrame();
    std::vector<QImage> pictures;
    // Every tile is checked and converted before current_ is painted, so a bad tile throws with
    // nothing changed.
    for (const auto& [rect, tile] : tiles) {
        if (rect.isEmpty() || tile.size() != rect.size())
            throw std::invalid_argument(
                "RecordingWriter: a tile's picture must have its rectangle's size");
        pictures.push_back(tile.convertToFormat(QImage::Format_RGB32));
    }
    {
        QPainter painter(&current_);
        // Source mode replaces pixels instead of blending them, so where tiles overlap, the later
        // tile wins.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        for (size_t i = 0; i < tiles.size(); ++i)
            painter.drawImage(tiles[i].first.topLeft(), pictures[i]);
    }
    paintedSinceWhole_ |= !tiles.empty();
    BeginRecord(cursor, whole);
    if (whole) {
        WriteWholeFrame();
    } else {
        for (size_t i = 0; i < tiles.size(); ++i) WriteTile(tiles[i].first, pictures[i]);
    }
    return EndRecord();
}

void FrameRecordWriter::BeginRecord(const CursorSample& cursor, bool keyFrame) {
    record_.clear();
    // The offset is taken before this record's bytes are counted, so it is kFirstRecordOffset plus
    // the size of all earlier records. The index entry is kept even when no cursor is recorded.
    if (keyFrame)
        keyFrames_.push_back(
            {frameCount_, static_cast<int32_t>(format::kFirstRecordOffset + recordBytes_)});
    if (!cursorRecorded_) return;
    AppendInt32(record_, cursor.x);
    AppendInt32(record_, cursor.y);
    // The cursor block holds x, y, then the icon size and bytes, or a size of 0 for an unchanged
    // shape. A key frame always repeats the last shape so it stands alone.
    if (!cursor.shape.isNull()) {
        lastShape_ = EncodeIco(cursor.shape);
    } else if (!keyFrame) {
        AppendInt32(record_, 0);
        return;
    } else if (lastShape_.empty()) {
        // A key frame must carry a shape; without any given so far, an arrow stands in.
        lastShape_ = EncodeIco(MakeArrowCursor());
    }
    AppendInt32(record_, static_cast<int32_t>(lastShape_.size()));
    AppendBytes(record_, lastShape_);
}

void FrameRecordWriter::WriteWholeFrame() {
    // The whole picture is coded again only if something was painted since the last coding or none
    // exists yet.
    if (paintedSinceWhole_ || lastWhole_.empty())
        lastWhole_ = EncodePicture(current_, picture_, protection_);
    paintedSinceWhole_ = false;
    if (frameCount_ == 0) {
        // Frame 0: no marker and no rectangle, just the picture.
        AppendInt32(record_, static_cast<int32_t>(lastWhole_.size()));
        AppendBytes(record_, lastWhole_);
        ++tilesWritten_;
    } else {
        // Later key frames carry the whole picture as an ordinary tile covering the frame.
        WriteCodedTile(QRect(0, 0, width_, height_), lastWhole_);
    }
}

void FrameRecordWriter::WriteTile(const QRect& rect, const QImage& tile) {
    WriteCodedTile(rect, EncodePicture(tile, picture_, protection_));
}

// Right and bottom are exclusive: a 30 × 40 rectangle at (10, 20) is written as 10, 20, 40, 60,
// followed by the data size and the data.
void FrameRecordWriter::WriteCodedTile(const QRect& rect, std::span<const uint8_t> data) {
    AppendInt32(record_, kTileMarker);
    AppendInt32(record_, rect.left());
    AppendInt32(record_, rect.top());
    AppendInt32(record_, rect.left() + rect.width());
    AppendInt32(record_, rect.top() + rect.height());
    AppendInt32(record_, static_cast<int32_t>(data.size()));
    AppendBytes(record_, data);
    ++tilesWritten_;
}

std::span<const uint8_t> FrameRecordWriter::EndRecord() {
    // The trailer is 0 for frame 0 and -5 for frame 5. The returned span views record_ and lasts
    // until BeginRecord clears it.
    AppendInt32(record_, -frameCount_);
    ++frameCount_;
    recordBytes_ += static_cast<int64_t>(record_.size());
    return record_;
}

}  // namespace recplay
