#pragma once
// Opening one recording of a player file for decoding: its tail, text blocks, audio
// locator and frame stream start are read and checked, and a RecordingState is made that
// stands at the first frame record.

#include "container/playerfile.h"
#include "container/result.h"
#include "video/framedecoder.h"
#include "video/recordingstate.h"

namespace recplay {

// What opening a recording yields besides the decoding state.
struct OpenedRecording {
    RecordingState state;
    RecordingTrailer trailer;
    AudioLocation audio;
};

// Reads and checks the structures of the recording [entry.start, entry.end) through the
// player stream (which the state keeps using). The frame picture is made at the frame size
// (black) and the stream is left at the first frame record.
Result<OpenedRecording> OpenRecording(Stream& playerStream, const CatalogEntry& entry, const Protection& protection);

// Decodes frame 0 into the frame picture (with the cursor fields) and reads the next
// cursor position ahead; the stream then stands where frame 1's reading expects it.
bool DecodeFirstFrame(FrameDecoder& decoder);

// The protection of a located player file, with the password the viewer gave (only used
// when the file asks for one; at most 20 characters take part).
Protection MakeProtection(const PlayerFileLayout& layout, std::string_view password);

}  // namespace recplay
