#include "framesource.h"

#include <algorithm>
#include <optional>
#include <string>

#include "container/formatconstants.h"
#include "platform/stream.h"
#include "video/cursoricon.h"
#include "video/bitmapfile.h"
#include "video/overlay.h"
#include "video/tiles.h"

namespace recplay {

FrameSource::FrameSource(Stream& stream, RecordingState& state) : stream_(stream), state_(state) {
    layout_.limit = state_.frameStreamLimit;
    layout_.cursorRecorded = state_.CursorRecorded();
    layout_.width = state_.streamHeader.width;
    layout_.height = state_.streamHeader.height;
    recordPos_ = state_.frameStreamStart + format::kFirstRecordOffset;
    overlay_.Prepare(state_.overlay, layout_.width, layout_.height);
    ReadCursorAhead();
}

Error FrameSource::ReadError(const char* what, int32_t frame) const {
    Error e = stream_.LastReadFailedIo() ? IoError(Structure::FrameRecord, what) : Damaged(Structure::FrameRecord, what);
    return e.At(frame);
}

void FrameSource::ReadCursorAhead() {
    if (!layout_.cursorRecorded) return;
    if (next_ >= state_.FrameCount()) {
        // After the last frame the cursor has nowhere to glide.
        state_.nextCursorX = state_.cursorX;
        state_.nextCursorY = state_.cursorY;
        return;
    }
    int32_t x = 0, y = 0;
    // A record that cannot be read is reported when it is applied.
    if (!ReadCursorPosition(stream_, layout_, recordPos_, next_, x, y)) return;
    state_.nextCursorX = static_cast<float>(x);
    state_.nextCursorY = static_cast<float>(y);
}

void FrameSource::LoadCursorShape(const CursorBlock& cursor, int32_t frame, FrameReport& report) {
    if (cursor.shapeSize <= 0) return;
    if (cursor.shapeSize > kMaxCursorShapeBytes) {
        report.problems.push_back(Damaged(Structure::CursorShape, "larger than a cursor shape may be").At(frame));
        return;
    }
    std::vector<uint8_t>& bytes = state_.cursorShapeBytes;
    if (!stream_.Seek(cursor.shapePos) || !stream_.ReadBytes(cursor.shapeSize, bytes)) {
        report.problems.push_back(ReadError("the cursor shape cannot be read", frame));
        return;
    }
    auto icon = LoadCursorIcon(bytes);
    if (!icon) {
        report.problems.push_back(Error(icon.error()).At(frame));
        return;
    }
    state_.cursorIcon = std::move(*icon);
}

std::vector<uint8_t> FrameSource::TilesToDecode(const std::vector<QRect>& rects, int32_t frame,
                                                FrameReport& report) {
    std::vector<uint8_t> keep(rects.size(), 0);
    if (rects.size() == 1) {
        keep[0] = !rects[0].isNull();
        return keep;
    }
    // Walking back from the last tile, a tile is kept only when some pixel of it is not yet
    // covered by a later one; and only as long as what is kept stays within the budget of
    // painted pixels (later tiles first: they are the ones that show).
    coverage_.Reset(layout_.width, layout_.height);
    const int64_t budget = format::kMaxPaintedFrames * int64_t{layout_.width} * layout_.height;
    int64_t painted = 0;
    for (size_t i = rects.size(); i-- > 0;) {
        const QRect& r = rects[i];
        if (r.isNull() || coverage_.Covers(r)) continue;
        painted += int64_t{r.width()} * r.height();
        if (painted > budget) {
            report.problems.push_back(Damaged(Structure::FrameRecord, "more to paint than " + std::to_string(format::kMaxPaintedFrames) +
                                                                          " whole frames: the earlier pictures are left out")
                                          .At(frame));
            break;
        }
        coverage_.Add(r);
        keep[i] = 1;
    }
    return keep;
}

Status FrameSource::ApplyRecordTiles(int32_t frame, bool keyFrame, FrameReport& report) {
    const QRect whole(0, 0, layout_.width, layout_.height);
    recordRects_.clear();
    for (size_t i = 0; i < record_.tiles.size(); ++i) {
        const TileRef& t = record_.tiles[i];
        // A key frame's first picture is the whole frame, whatever its rectangle says.
        const auto rect = keyFrame && i == 0 ? std::optional(whole)
                                             : ValidTileRect(t.left, t.top, t.right, t.bottom, layout_.width,
                                                             layout_.height);
        recordRects_.push_back(rect.value_or(QRect()));
    }
    const std::vector<uint8_t> keep = TilesToDecode(recordRects_, frame, report);
    for (size_t i = 0; i < record_.tiles.size(); ++i) {
        const TileRef& t = record_.tiles[i];
        const auto number = static_cast<int32_t>(i);
        ++report.tiles;
        const QRect* rect = &recordRects_[i];
        if (rect->isNull()) {
            report.problems.push_back(
                Damaged(Structure::TileRectangle, "the tile lies outside the frame").At(frame, number));
            continue;
        }
        if (!keep[i]) continue;  // later tiles of the record paint over all of it
        // A picture of the whole frame is decoded into the spare frame picture, which then
        // takes the frame picture's place: no copy, and after the first no allocation.
        const bool wholeFrame = *rect == whole;
        QImage& target = wholeFrame ? spareFrame_ : tilePicture_;
        if (!PrepareRgb32(target, rect->width(), rect->height())) {
            report.problems.push_back(Damaged(Structure::PictureImage, "no memory for the picture").At(frame, number));
            continue;
        }
        if (!stream_.Seek(t.picturePos) || !stream_.ReadBytes(t.pictureSize, pictureBytes_))
            return ReadError("a picture cannot be read", frame);
        if (Status decoded = pictures_.DecodeTileInto(pictureBytes_, state_.PictureCodingKind(), state_.protection,
                                                      target);
            !decoded) {
            Error e = decoded.error();
            if (e.category == ErrorCategory::InputOutput) return e.At(frame, number);
            report.problems.push_back(e.At(frame, number));
            continue;
        }
        if (wholeFrame) {
            std::swap(state_.frameBitmap, spareFrame_);
        } else {
            DrawTile(state_.frameBitmap, target, rect->left(), rect->top());
        }
        ++report.tilesDrawn;
    }
    return {};
}

Result<FrameReport> FrameSource::Next() {
    const int32_t frame = next_;
    if (frame >= state_.FrameCount())
        return EndOfStream(Structure::FrameRecord, "the last frame has been read").At(frame);
    if (Status read = ReadFrameRecord(stream_, layout_, recordPos_, frame, record_); !read) return read.error();
    FrameReport report;
    if (record_.hasCursor) {
        state_.cursorX = static_cast<float>(record_.cursor.x);
        state_.cursorY = static_cast<float>(record_.cursor.y);
        LoadCursorShape(record_.cursor, frame, report);
    }
    if (Status applied = ApplyRecordTiles(frame, false, report); !applied) return applied.error();
    overlay_.StampOnto(state_.frameBitmap);
    recordPos_ = record_.end;
    ++next_;
    ReadCursorAhead();
    return report;
}

Result<FrameReport> FrameSource::SeekTo(int32_t t, const ReplayProgress* progress) {
    if (t < 0 || t > state_.FrameCount())
        return EndOfStream(Structure::FrameRecord, "frame " + std::to_string(t) + " is not in the recording").At(t);
    FrameReport report;
    if (Status replayed = ReplayToFrame(t - 1, progress, report); !replayed) return replayed.error();
    next_ = t;
    ReadCursorAhead();
    return report;
}

void FrameSource::PositionAtKeyFrame(size_t k) {
    recordPos_ = state_.frameStreamStart + state_.keyFrameIndex.at(k).offset;
}

Status FrameSource::DecodeKeyFrame(size_t k, FrameReport& report) {
    const KeyFrame& key = state_.keyFrameIndex.at(k);
    const int64_t pos = state_.frameStreamStart + key.offset;
    if (Status read = ReadFrameRecord(stream_, layout_, pos, key.frame, record_); !read) return read;
    if (record_.hasCursor) {
        state_.cursorX = static_cast<float>(record_.cursor.x);
        state_.cursorY = static_cast<float>(record_.cursor.y);
        LoadCursorShape(record_.cursor, key.frame, report);
    }
    if (record_.tiles.empty())
        report.problems.push_back(Damaged(Structure::FrameRecord, "the key frame holds no picture").At(key.frame));
    // Further tiles (a key frame has none) are drawn as in any frame.
    if (Status applied = ApplyRecordTiles(key.frame, true, report); !applied) return applied;
    recordPos_ = record_.end;
    return {};
}

Result<FrameReport> FrameSource::JumpTo(int32_t t, const ReplayProgress* progress) {
    if (t < 0 || t >= state_.FrameCount())
        return EndOfStream(Structure::FrameRecord, "frame " + std::to_string(t) + " is not in the recording").At(t);
    FrameReport report;
    if (Status replayed = ReplayToFrame(t, progress, report, true); !replayed) return replayed.error();
    overlay_.StampOnto(state_.frameBitmap);
    next_ = t + 1;
    ReadCursorAhead();
    return report;
}

Status FrameSource::ReplayToFrame(int32_t t, const ReplayProgress* progress, FrameReport& report,
                                  bool applyTarget) {
    const KeyFrameTable& index = state_.keyFrameIndex;
    if (t >= state_.FrameCount() || t < (applyTarget ? 0 : -1))
        return EndOfStream(Structure::FrameRecord, "frame " + std::to_string(t) + " is not in the recording").At(t);
    if (index.empty()) return Damaged(Structure::KeyFrameIndex, "no key frame listed");
    if (t == -1) {
        recordPos_ = state_.frameStreamStart + format::kFirstRecordOffset;
        return {};
    }

    // The key frame to start from: the last one at or before t. When the frame after t is a
    // key frame, which repaints everything, only the position moves.
    const size_t chosen = KeyFrameAtOrBefore(index, t);
    if (!applyTarget && chosen + 1 < index.size() && index[chosen + 1].frame == t + 1) {
        PositionAtKeyFrame(chosen + 1);
        return {};
    }
    if (index[chosen].frame == t) return DecodeKeyFrame(chosen, report);

    // Locate the tiles of frames f(chosen) … t without decoding them.
    struct NotedTile {
        QRect rect;
        TileRef tile;
        int32_t frame;
        int32_t number;
    };
    std::vector<NotedTile> noted;
    int64_t pos = state_.frameStreamStart + index[chosen].offset;
    CursorBlock lastShape;
    int32_t lastShapeFrame = -1;
    std::optional<CursorBlock> targetCursor;  // frame t's, when it is applied
    for (int32_t frame = index[chosen].frame; frame <= t; ++frame) {
        if (Status read = ReadFrameRecord(stream_, layout_, pos, frame, record_); !read) return read;
        if (applyTarget && frame == t && record_.hasCursor) {
            targetCursor = record_.cursor;
        } else if (record_.hasCursor && record_.cursor.shapeSize > 0) {
            lastShape = record_.cursor;
            lastShapeFrame = frame;
        }
        for (size_t i = 0; i < record_.tiles.size(); ++i) {
            const TileRef& tile = record_.tiles[i];
            const auto number = static_cast<int32_t>(i);
            if (const auto rect = ValidTileRect(tile.left, tile.top, tile.right, tile.bottom, layout_.width,
                                                layout_.height)) {
                noted.push_back({*rect, tile, frame, number});
            } else {
                ++report.tiles;
                report.problems.push_back(
                    Damaged(Structure::TileRectangle, "the tile lies outside the frame").At(frame, number));
            }
        }
        pos = record_.end;
    }

    // Drop every tile that later tiles paint over completely: walking back from the last
    // tile, a tile is kept only when some pixel of it is not yet covered.
    recordRects_.clear();
    for (const NotedTile& n : noted) recordRects_.push_back(n.rect);
    const std::vector<uint8_t> keep = TilesToDecode(recordRects_, t, report);
    const int total = static_cast<int>(std::count(keep.begin(), keep.end(), 1));

    // The cursor image stays the one shown before the seek; only when there is none yet
    // (a load that starts with a replay) the latest shape up to the target is loaded. A
    // target that is applied brings its own position and, when it has one, its shape.
    if (state_.cursorIcon.isNull() && lastShapeFrame >= 0) LoadCursorShape(lastShape, lastShapeFrame, report);
    if (targetCursor) {
        state_.cursorX = static_cast<float>(targetCursor->x);
        state_.cursorY = static_cast<float>(targetCursor->y);
        LoadCursorShape(*targetCursor, t, report);
    }

    // The kept pictures are read in order, decoded on two threads a batch at a time (a
    // batch holds a bounded number of pixels, so that decoded pictures waiting to be drawn
    // stay in proportion), and drawn in order.
    std::vector<size_t> batch;
    int drawn = 0;
    size_t i = 0;
    while (i < noted.size()) {
        batch.clear();
        int64_t pixels = 0;
        for (; i < noted.size() && batch.size() < kBatchTiles && pixels < kBatchPixels; ++i) {
            if (!keep[i]) continue;
            batch.push_back(i);
            pixels += int64_t{noted[i].rect.width()} * noted[i].rect.height();
        }
        batchBytes_.resize(batch.size());
        if (batchPictures_.size() < batch.size()) batchPictures_.resize(batch.size());
        batchDecoded_.resize(batch.size());
        for (size_t b = 0; b < batch.size(); ++b) {
            const NotedTile& n = noted[batch[b]];
            if (!stream_.Seek(n.tile.picturePos) || !stream_.ReadBytes(n.tile.pictureSize, batchBytes_[b]))
                return ReadError("a picture cannot be read", n.frame);
        }
        const int32_t kind = state_.PictureCodingKind();
        const Protection& protection = state_.protection;
        decodeHelper_.ForEach(batch.size(), pictures_, [&](size_t b, PictureDecoder& decoder) {
            const QRect& r = noted[batch[b]].rect;
            QImage& picture = batchPictures_[b];
            batchDecoded_[b] = PrepareRgb32(picture, r.width(), r.height())
                                   ? decoder.DecodeTileInto(batchBytes_[b], kind, protection, picture)
                                   : Damaged(Structure::PictureImage, "no memory for the picture");
        });
        for (size_t b = 0; b < batch.size(); ++b) {
            const NotedTile& n = noted[batch[b]];
            ++report.tiles;
            if (batchDecoded_[b]) {
                if (n.rect.size() == state_.frameBitmap.size()) {
                    std::swap(state_.frameBitmap, batchPictures_[b]);
                    batchPictures_[b] = QImage();  // the frame before is not kept as scratch
                } else {
                    DrawTile(state_.frameBitmap, batchPictures_[b], n.rect.left(), n.rect.top());
                }
                ++report.tilesDrawn;
            } else {
                report.problems.push_back(Error(batchDecoded_[b].error()).At(n.frame, n.number));
            }
            if (progress && progress->tileDrawn) progress->tileDrawn(drawn, total);
            ++drawn;
        }
    }
    // Small pictures stay as scratch for the next replay; the memory of big ones is given back.
    int64_t kept = 0;
    for (QImage& picture : batchPictures_) {
        kept += picture.sizeInBytes();
        if (kept > kKeptScratchBytes) picture = QImage();
    }
    recordPos_ = pos;
    if (progress && progress->finished) progress->finished();
    return {};
}

}  // namespace recplay
