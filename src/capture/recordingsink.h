#pragma once
// Where a recording goes as it is made: the encoder thread hands it the frames, the sound
// placed on the recording's timeline and the click marks, and has it flushed every second.

#include <cstdint>
#include <span>
#include <vector>

#include "capture/framechanges.h"
#include "container/result.h"
#include "writer/recordingwriter.h"

namespace recplay {

// All calls come from the encoder thread. After an error no call but the destructor follows
// (what was written before the error stays usable: the owner then ends the file).
class RecordingSink {
public:
    virtual ~RecordingSink() = default;
    // The next frame: its cursor and the tiles that changed (none: the picture stays).
    virtual Status AddFrame(const CursorSample& cursor, const std::vector<Tile>& tiles) = 0;
    // Sound that follows the sound added before (signed 16-bit, interleaved).
    virtual Status AddSound(std::span<const int16_t> samples) = 0;
    virtual Status AddClick(const ClickMark& click) = 0;
    // Makes what was added so far safe on disk.
    virtual Status Flush() = 0;
    // The bytes written so far, for the progress line.
    virtual int64_t BytesWritten() const = 0;
};

}  // namespace recplay
