/*
 * Reads frame records in order through the decoder's RecordingState and its player stream.
 * ReadFrame makes the read-ahead cursor position current and loads any new shape. It then draws
 * frame 0's leading whole-frame picture and each marked tile, and finally reads the next record's
 * cursor position ahead with ReadCursorAhead. Each read continues from where the previous one
 * stopped, so calls must come in frame order.
 */
#include "framereader.h"

#include "platform/messages.h"
#include "platform/stream.h"
#include "video/decodermessages.h"

namespace recplay {

// Without a recorded cursor there is nothing to read ahead, so this succeeds at once.
bool ReadCursorAhead(RecordingState& state) {
    if (!state.CursorRecorded()) return true;
    int32_t x = 0, y = 0;
    Stream& s = *state.playerStream;
    const int64_t before = s.Position();
    if (!s.ReadInt32(x) || !s.ReadInt32(y)) {
        // Seeking back on a short read leaves the next record whole for the following ReadFrame.
        s.Seek(before);
        return false;
    }
    state.nextCursorX = static_cast<float>(x);
    state.nextCursorY = static_cast<float>(y);
    return true;
}

bool ReadFrame(FrameDecoder& decoder, int32_t frameIndex, FrameReadStats* stats) {
    RecordingState& state = decoder.State();
    Stream& s = *state.playerStream;
    const int32_t width = state.streamHeader.width;
    const int32_t height = state.streamHeader.height;
    FrameReadStats counts;
    // Shows the message and still hands back the counts gathered so far.
    auto broken = [&] {
        ShowMessage(messages::kFrameUnreadable);
        if (stats) *stats = counts;
        return false;
    };

    if (state.CursorRecorded()) {
        state.cursorX = state.nextCursorX;
        state.cursorY = state.nextCursorY;
        int32_t shapeSize = 0;
        if (!s.ReadInt32(shapeSize) || !decoder.ReadCursorShape(shapeSize)) return broken();
    }

    QImage tile;
    // Counts every tile read but draws only a decoded picture. A Failed picture leaves the stream
    // after it, so the frame goes on; only StreamBroken ends the record.
    auto drawTile = [&](const std::optional<QRect>& rect, int32_t w, int32_t h) {
        ++counts.tiles;
        const TileStatus status = decoder.ReadTilePicture(tile, w, h);
        if (status == TileStatus::Decoded && rect) {
            DrawTile(state.frameBitmap, tile, rect->left(), rect->top());
            ++counts.tilesDrawn;
        }
        return status != TileStatus::StreamBroken;
    };

    int32_t marker = 0;
    // Frame 0 starts with one whole-frame picture that has no marker or rectangle.
    if (frameIndex == 0 && !drawTile(QRect(0, 0, width, height), width, height)) return broken();
    if (!s.ReadInt32(marker)) return broken();
    // Any positive marker announces another tile; zero or a negative value ends the record.
    while (marker > 0) {
        int32_t l = 0, t = 0, r = 0, b = 0;
        if (!s.ReadInt32(l) || !s.ReadInt32(t) || !s.ReadInt32(r) || !s.ReadInt32(b)) return broken();
        const auto rect = ValidTileRect(l, t, r, b, width, height);
        if (!rect) {
            // Skip the picture of a tile that does not fit the screen.
            int32_t size = 0;
            if (!s.ReadInt32(size) || size < 0 || !s.Skip(size)) return broken();
            ++counts.tiles;
            ShowMessage(messages::kTileOutsideFrame);
        } else if (!drawTile(rect, rect->width(), rect->height())) {
            return broken();
        }
        if (!s.ReadInt32(marker)) return broken();
    }
    // The result is ignored: on failure nextCursorX and nextCursorY keep their old values.
    ReadCursorAhead(state);
    if (stats) *stats = counts;
    return true;
}

}  // namespace recplay
