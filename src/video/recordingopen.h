#pragma once
// Opening one recording of a player file for decoding: its tail, text blocks, audio
// locator and frame stream start are read and checked, and a RecordingState is made for a
// FrameSource to read its frames.

#include <string_view>

#include "container/playerfile.h"
#include "container/result.h"
#include "video/recordingstate.h"

namespace recplay {

// What opening a recording yields besides the decoding state.
struct OpenedRecording {
    RecordingState state;
    RecordingTrailer trailer;
    AudioLocation audio;
};

// Reads and checks the structures of the recording [entry.start, entry.end) through the
// stream. The frame picture is made at the frame size (black).
Result<OpenedRecording> OpenRecording(Stream& playerStream, const CatalogEntry& entry, const Protection& protection);

// The protection of a located player file, with the password the viewer gave (only used
// when the file asks for one; at most 20 characters take part).
Protection MakeProtection(const PlayerFileLayout& layout, std::string_view password);

}  // namespace recplay
