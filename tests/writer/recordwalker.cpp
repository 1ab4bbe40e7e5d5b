/*
 * Reads one recording of a player file back through the container readers in a fixed order, each
 * step using offsets the step before it found: the tail, the text blocks, the audio locator, the
 * start of the frame stream, the key-frame index and then the frame records. ReadPlayerFile wraps
 * the bytes in a memory stream, finds the catalog and reads entry i. The first step that fails
 * ends the read, and its error is returned unchanged. Frame 0 holds one whole-picture tile and an
 * end marker; each later frame holds tiles, each led by a positive marker and a rectangle, and
 * ends with a marker of zero or below.
 */
#include "recordwalker.h"

namespace recplay::test {

namespace {

// f is the absolute start of the frame stream and limit its end; exactly h.frameCount records are
// read, starting at the first-record offset.
Result<std::vector<FrameRecord>> WalkFrames(Stream& file, int64_t f, int64_t limit,
                                            const FrameStreamHeader& h) {
    std::vector<FrameRecord> frames;
    if (!file.Seek(f + format::kFirstRecordOffset)) return Damaged(Structure::FrameRecord, "first record: cannot seek");
    for (int32_t n = 0; n < h.frameCount; ++n) {
        FrameRecord r;
        // Kept relative to the stream start, as FrameRecord::offset expects.
        r.offset = file.Position() - f;
        const std::string where = "frame " + std::to_string(n) + ": ";
        if (h.HasCursor()) {
            int32_t shapeSize = 0;
            // A negative shape size is refused before ReadBytes; a size of 0 leaves shape empty.
            if (!file.ReadInt32(r.cursorX) || !file.ReadInt32(r.cursorY) ||
                !file.ReadInt32(shapeSize) || shapeSize < 0 || !file.ReadBytes(shapeSize, r.shape))
                return Damaged(Structure::FrameRecord, where + "cursor block unreadable");
        }
        // Appends to the current record's tiles and returns false on a failed read or negative
        // size, so each caller chooses its own message.
        auto readTile = [&](QRect rect) -> bool {
            int32_t size = 0;
            TileRecord t{rect, {}};
            if (!file.ReadInt32(size) || size < 0 || !file.ReadBytes(size, t.data)) return false;
            r.tiles.push_back(std::move(t));
            return true;
        };
        if (n == 0) {
            // Frame 0 has no marker or rectangle; its one tile covers the header's whole width and
            // height.
            if (!readTile(QRect(0, 0, h.width, h.height)))
                return Damaged(Structure::FrameRecord, where + "picture unreadable");
            if (!file.ReadInt32(r.endMarker)) return Damaged(Structure::FrameRecord, where + "end marker unreadable");
        } else {
            r.hasMarkerAndRect = true;
            int32_t marker = 0;
            // Rectangles are stored as left, top, right, bottom: 10, 20, 50, 60 becomes QRect(10,
            // 20, 40, 40).
            while (file.ReadInt32(marker) && marker > 0) {
                int32_t l = 0, t = 0, rt = 0, b = 0;
                if (!file.ReadInt32(l) || !file.ReadInt32(t) || !file.ReadInt32(rt) ||
                    !file.ReadInt32(b) || !readTile(QRect(l, t, rt - l, b - t)))
                    return Damaged(Structure::FrameRecord, where + "tile unreadable");
            }
            // The loop ends only on a failed read or a marker of zero or below, so a marker that
            // is still positive came with a failed read.
            if (marker > 0) return Damaged(Structure::FrameRecord, where + "record runs off the file");
            r.endMarker = marker;
        }
        // Checked once the whole record is read, so a record that crosses limit is read first and
        // then refused.
        if (file.Position() > limit) return Damaged(Structure::FrameRecord, where + "record runs past the frame stream");
        frames.push_back(std::move(r));
    }
    return frames;
}

}  // namespace

Result<ReadRecording> ReadRecordingAt(Stream& file, const CatalogEntry& entry) {
    ReadRecording r;
    auto tail = ReadRecordingTail(file, entry.start, entry.end);
    if (!tail) return tail.error();
    r.tail = *tail;
    auto text = ReadTextBlocks(file, entry.start, entry.end, r.tail.settings);
    if (!text) return text.error();
    r.text = *text;
    auto audio =
        ReadAudioLocator(file, entry.start, r.text.firstTextByte, r.tail.trailer.originOffset);
    if (!audio) return audio.error();
    r.audio = *audio;
    auto start = ReadFrameStreamStart(file, r.audio.frameStreamStart, r.audio.frameStreamLimit);
    if (!start) return start.error();
    r.start = *start;
    // For a stream from byte 1000 to 5000 this is 4000; the key-frame index is checked against
    // this size and the header's frame count.
    const int64_t streamBytes = r.audio.frameStreamLimit - r.audio.frameStreamStart;
    auto keys = ParseKeyFrameIndex(r.text.keyFrameIndex, r.start.header.frameCount, streamBytes);
    if (!keys) return keys.error();
    r.keyFrames = *keys;
    auto frames =
        WalkFrames(file, r.audio.frameStreamStart, r.audio.frameStreamLimit, r.start.header);
    if (!frames) return frames.error();
    r.frames = std::move(*frames);
    return r;
}

Result<ReadRecording> ReadPlayerFile(std::span<const uint8_t> bytes, size_t i) {
    MemoryStream file(bytes);
    auto layout = LocateRecordings(file);
    if (!layout) return layout.error();
    // An index at or past the catalog's size is reported as damage, not read.
    if (i >= layout->catalog.size()) return Damaged(Structure::FrameRecord, "no recording " + std::to_string(i));
    return ReadRecordingAt(file, layout->catalog[i]);
}

}  // namespace recplay::test
