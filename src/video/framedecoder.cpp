/*
 * Reads frame records from the player stream into RecordingState's frame picture and cursor. A
 * record holds the cursor position and an optional icon file when the cursor is recorded, a
 * whole-frame picture for frame 0, then tiles (a positive marker, a rectangle, a sized picture)
 * and a non-positive end marker. ReplayToFrame notes the tiles from the nearest key frame while
 * skipping their pictures. It then drops the tiles that a later tile contains and draws the rest
 * oldest first.
 */
#include "framedecoder.h"

#include <cstring>

#include "container/formatconstants.h"
#include "platform/messages.h"
#include "platform/stream.h"
#include "video/decodermessages.h"

namespace recplay {

namespace {
// Icon files larger than this are not cursor shapes.
constexpr int32_t kMaxCursorShapeBytes = 4 * 1024 * 1024;
constexpr int kMaxCursorSide = 1024;
}  // namespace

std::optional<QRect> ValidTileRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                                   int32_t height) {
    // Rectangles are half-open, non-empty and inside the frame: (0, 0, 16, 16) in a 640 × 480
    // frame gives a 16 × 16 QRect, while right 641 gives nothing.
    if (left < 0 || top < 0 || left >= right || top >= bottom || right > width || bottom > height)
        return std::nullopt;
    return QRect(left, top, right - left, bottom - top);
}

void DrawTile(QImage& frame, const QImage& tile, int left, int top) {
    // Clips the tile to the frame and copies 4 bytes per pixel, so both pictures must be 32-bit;
    // with left −8 and a 16-pixel tile, frame columns 0–7 take tile columns 8–15.
    const int x0 = std::max(left, 0);
    const int y0 = std::max(top, 0);
    const int x1 = std::min(left + tile.width(), frame.width());
    const int y1 = std::min(top + tile.height(), frame.height());
    if (x0 >= x1 || y0 >= y1) return;
    const size_t bytes = static_cast<size_t>(x1 - x0) * 4;
    for (int y = y0; y < y1; ++y) {
        const uchar* src = tile.constScanLine(y - top) + static_cast<size_t>(x0 - left) * 4;
        std::memcpy(frame.scanLine(y) + static_cast<size_t>(x0) * 4, src, bytes);
    }
}

FrameDecoder::FrameDecoder(RecordingState& state) : state_(state) {}

bool FrameDecoder::ReadPictureBytes(int32_t size) {
    Stream& s = *state_.playerStream;
    // The size is checked against the remaining bytes before the buffer grows, so a corrupt size
    // cannot allocate more than the stream holds.
    if (size < 0 || size > s.Remaining()) return false;
    pictureBytes_.resize(static_cast<size_t>(size));
    return s.Read(pictureBytes_.data(), pictureBytes_.size());
}

bool FrameDecoder::DecodeBitmapPicture(QImage& target, int32_t pictureSize, int32_t kind, int32_t width,
                                       int32_t height) {
    if (!ReadPictureBytes(pictureSize)) return false;
    auto image = pictures_.DecodeBitmap(pictureBytes_, kind, width, height, state_.protection);
    if (!image) return false;
    target = std::move(*image);
    return true;
}

bool FrameDecoder::DecodeExtendedPicture(QImage& target, int32_t dataSize, int32_t capacity, int32_t kind,
                                         int32_t width, int32_t height) {
    if (!ReadPictureBytes(dataSize)) return false;
    auto image = pictures_.DecodeExtended(pictureBytes_, kind, capacity, width, height, state_.protection);
    if (!image) return false;
    target = std::move(*image);
    return true;
}

bool FrameDecoder::DecodeJpegPicture(QImage& target, int32_t pictureSize, int32_t width, int32_t height) {
    if (!ReadPictureBytes(pictureSize)) return false;
    auto image = pictures_.DecodeJpeg(pictureBytes_, state_.protection, width, height);
    if (!image) return false;
    target = std::move(*image);
    return true;
}

TileStatus FrameDecoder::ReadTilePicture(QImage& target, int32_t width, int32_t height) {
    Stream& s = *state_.playerStream;
    int32_t size = 0;
    // StreamBroken covers an unreadable or out-of-range size field; anything that goes wrong after
    // it, decoding included, is Failed and the caller carries on.
    if (!s.ReadInt32(size) || size < 0 || size > s.Remaining()) return TileStatus::StreamBroken;
    // Coding kind 0 is JPEG; any other kind goes to the bitmap decoder.
    const bool decoded = state_.PictureCodingKind() == 0 ? DecodeJpegPicture(target, size, width, height)
                                                         : DecodeBitmapPicture(target, size, state_.PictureCodingKind(),
                                                                               width, height);
    return decoded ? TileStatus::Decoded : TileStatus::Failed;
}

bool FrameDecoder::ReadCursorShape(int32_t shapeSize) {
    Stream& s = *state_.playerStream;
    if (shapeSize <= 0) return true;
    if (shapeSize > s.Remaining()) return false;
    // An oversized shape is skipped rather than read, keeping the stream at the next field.
    if (shapeSize > kMaxCursorShapeBytes) {
        ShowMessage(messages::kCursorUnreadable);
        return s.Skip(shapeSize);
    }
    if (!s.ReadBytes(shapeSize, state_.cursorShapeBytes)) return false;
    QImage icon;
    const auto& bytes = state_.cursorShapeBytes;
    // A shape Qt cannot load, or one over 1024 on a side, keeps the previous cursorIcon; only
    // stream errors return false.
    if (icon.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "ICO") && !icon.isNull() &&
        icon.width() <= kMaxCursorSide && icon.height() <= kMaxCursorSide) {
        state_.cursorIcon = icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        ShowMessage(messages::kCursorUnreadable);
    }
    return true;
}

void FrameDecoder::PositionAtKeyFrame(int k) {
    if (k < 0 || static_cast<size_t>(k) >= state_.keyFrameIndex.size()) return;
    state_.playerStream->Seek(state_.frameStreamStart + state_.keyFrameIndex[static_cast<size_t>(k)].offset);
}

bool FrameDecoder::DecodeKeyFrame(int k, QImage& target) {
    if (k < 0 || static_cast<size_t>(k) >= state_.keyFrameIndex.size()) return false;
    Stream& s = *state_.playerStream;
    const int64_t before = s.Position();
    PositionAtKeyFrame(k);
    const int32_t width = state_.streamHeader.width;
    const int32_t height = state_.streamHeader.height;
    bool ok = true;
    if (state_.CursorRecorded()) {
        int32_t x = 0, y = 0, shapeSize = 0;
        ok = s.ReadInt32(x) && s.ReadInt32(y) && s.ReadInt32(shapeSize) && ReadCursorShape(shapeSize);
        if (ok) {
            state_.cursorX = static_cast<float>(x);
            state_.cursorY = static_cast<float>(y);
        }
    }
    if (ok && k > 0) ok = s.Skip(20);  // tile marker and the whole-picture rectangle
    QImage picture;
    int32_t endMarker = 0;
    if (ok) {
        const TileStatus status = ReadTilePicture(picture, width, height);
        // A picture that fails to decode leaves ok true and target unchanged; a stream error
        // restores the position from before the call.
        ok = status != TileStatus::StreamBroken && s.ReadInt32(endMarker);
        if (ok && status == TileStatus::Decoded) target = std::move(picture);
    }
    if (!ok) {
        ShowMessage(messages::kFrameUnreadable);
        s.Seek(before);
    }
    return ok;
}

bool FrameDecoder::ReplayToFrame(int32_t t, const ReplayProgress* progress) {
    Stream& s = *state_.playerStream;
    const auto& index = state_.keyFrameIndex;
    if (t >= state_.FrameCount() || t < -1 || index.empty()) return false;
    // Frame −1 is the position before the first frame's record.
    if (t == -1) return s.Seek(state_.frameStreamStart + format::kFirstRecordOffset);

    // The key frame to start from: the last one at or before t. When the frame after t is a
    // key frame, which repaints everything, only the stream moves.
    const int keyCount = static_cast<int>(index.size());
    int chosen = -1;
    // With key frames 0, 50 and 100: t 49 only moves to key frame 1, t 50 decodes it, t 70 replays
    // 50 to 70 from it, and t 120 falls through to the last one, 100.
    for (int k = 0; k + 1 < keyCount; ++k) {
        if (index[k + 1].frame == t + 1) {
            PositionAtKeyFrame(k + 1);
            return true;
        }
        if (index[k].frame == t || (index[k].frame < t && t < index[k + 1].frame)) {
            chosen = k;
            break;
        }
    }
    if (chosen < 0) chosen = keyCount - 1;
    if (index[chosen].frame == t) return DecodeKeyFrame(chosen, state_.frameBitmap);

    // Locate the tiles of frames f(chosen) … t without decoding them.
    struct NotedTile {
        QRect rect;
        int64_t position;  // of its picture size field
    };
    std::vector<NotedTile> noted;
    const int64_t before = s.Position();
    const int32_t width = state_.streamHeader.width;
    const int32_t height = state_.streamHeader.height;
    auto fail = [&] {
        ShowMessage(messages::kFrameUnreadable);
        s.Seek(before);
        return false;
    };
    // Notes the tile whose picture size field is next and skips its picture.
    auto noteTile = [&](const std::optional<QRect>& rect) {
        // The position of the size field lets ReadTilePicture re-read the picture later; a tile
        // with an invalid rectangle is skipped but not noted.
        const int64_t position = s.Position();
        int32_t size = 0;
        if (!s.ReadInt32(size) || size < 0 || !s.Skip(size)) return false;
        if (rect) noted.push_back({*rect, position});
        return true;
    };
    PositionAtKeyFrame(chosen);
    bool outsideFrame = false;
    int64_t lastShape = -1;  // position of the shape size field of the latest cursor shape
    for (int32_t frame = index[chosen].frame;; ++frame) {
        if (state_.CursorRecorded()) {
            int32_t x = 0, y = 0, shapeSize = 0;
            if (!s.ReadInt32(x) || !s.ReadInt32(y)) return fail();
            const int64_t shapeAt = s.Position();
            if (!s.ReadInt32(shapeSize) || (shapeSize > 0 && !s.Skip(shapeSize))) return fail();
            if (shapeSize > 0) lastShape = shapeAt;
        }
        int32_t marker = 0;
        // Frame 0 opens with a whole-frame picture that has no marker or rectangle.
        if (frame == 0 && !noteTile(QRect(0, 0, width, height))) return fail();
        // From key frame 50 to t 52, end markers −50, −51 and −52 are read and the walk stops
        // after −52.
        if (!s.ReadInt32(marker)) return fail();
        while (marker > 0) {
            int32_t l = 0, tp = 0, r = 0, b = 0;
            if (!s.ReadInt32(l) || !s.ReadInt32(tp) || !s.ReadInt32(r) || !s.ReadInt32(b)) return fail();
            const auto rect = ValidTileRect(l, tp, r, b, width, height);
            // Tiles outside the frame are still skipped so the records stay in step, and one
            // message reports them after the walk.
            outsideFrame |= !rect;
            if (!noteTile(rect) || !s.ReadInt32(marker)) return fail();
        }
        // The end marker holds minus the frame number; counting the records guards against
        // markers that never reach the target.
        if (-int64_t{marker} >= t || frame >= t) break;
    }
    const int64_t after = s.Position();
    if (outsideFrame) ShowMessage(messages::kTileOutsideFrame);

    // Drop every tile that a later tile contains. Containment is transitive, so comparing
    // with the later tiles that are kept suffices.
    std::vector<NotedTile> kept;
    // Walking from the newest tile leaves kept newest first; a rectangle equal to a later one
    // counts as contained and is dropped.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
        bool covered = false;
        for (const NotedTile& later : kept) {
            if (later.rect.contains(it->rect)) {
                covered = true;
                break;
            }
        }
        if (!covered) kept.push_back(*it);
    }

    // The cursor image stays the one shown before the seek; only when there is none yet
    // (a load that starts with a replay) the latest shape up to the target is loaded.
    if (state_.cursorIcon.isNull() && lastShape >= 0) {
        int32_t shapeSize = 0;
        s.Seek(lastShape);
        if (s.ReadInt32(shapeSize)) ReadCursorShape(shapeSize);
    }

    const int total = static_cast<int>(kept.size());
    QImage tile;
    int drawn = 0;
    // Reversing kept draws oldest first, so later tiles paint over earlier ones; a tile that fails
    // to decode leaves the pixels beneath it, and progress is still reported for it.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        s.Seek(it->position);
        if (ReadTilePicture(tile, it->rect.width(), it->rect.height()) == TileStatus::Decoded)
            DrawTile(state_.frameBitmap, tile, it->rect.left(), it->rect.top());
        if (progress && progress->tileDrawn) progress->tileDrawn(drawn, total);
        ++drawn;
    }
    // The stream ends at frame t + 1's record, whatever the tile seeks did.
    s.Seek(after);
    if (progress && progress->finished) progress->finished();
    return true;
}

}  // namespace recplay
