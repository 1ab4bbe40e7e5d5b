#pragma once
// Reads a written player file back with the container readers and walks its frame records,
// so that tests can check what the writer put where.

#include <QRect>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/playerfile.h"
#include "platform/stream.h"

namespace recplay::test {

// One tile of a frame record: its rectangle and its picture data.
struct TileRecord {
    QRect rect;
    std::vector<uint8_t> data;
};

// One frame record as stored.
struct FrameRecord {
    int64_t offset = 0;  // from the frame stream's first byte
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    std::vector<uint8_t> shape;     // empty: shape size 0 (or no cursor block)
    bool hasMarkerAndRect = false;  // false only for frame 0
    std::vector<TileRecord> tiles;
    int32_t endMarker = 0;
};

// Everything the container readers give for one recording, plus its frame records.
struct ReadRecording {
    RecordingTail tail;
    RecordingTextBlocks text;
    AudioLocation audio;
    FrameStreamStart start;
    KeyFrameTable keyFrames;
    std::vector<FrameRecord> frames;
};

// Reads the recording [entry.start, entry.end) of the file; an error names the failing step.
Result<ReadRecording> ReadRecordingAt(Stream& file, const CatalogEntry& entry);

// Locates the recordings of a player file and reads recording i.
Result<ReadRecording> ReadPlayerFile(std::span<const uint8_t> file, size_t i = 0);

}  // namespace recplay::test
