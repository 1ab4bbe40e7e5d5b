#pragma once
// Completing a partial recording as it lies on disk: after a write error or on a full disk
// (the recorder), or after the recorder was killed (`recpack repair`). The frame records are
// walked up to the last complete one, the sound of the journal is cut to them, and the audio
// track and the recording's end are written in place after them, so that no second copy of
// the recording needs room on the disk.

#include <cstdint>
#include <string>
#include <vector>

#include "capture/recordingjournal.h"
#include "container/keyframeindex.h"
#include "container/result.h"
#include "platform/stream.h"

namespace recplay {

// What a partial recording holds: its journal, and its complete frame records.
struct PartialContents {
    Journal journal;
    int64_t frameStreamStart = 0;
    int64_t recordsEnd = 0;  // just past the last complete record
    int32_t frames = 0;
    std::vector<KeyFrame> keyFrames;
    // The Layer III frames of the sound that the frames need, where they lie in the journal.
    struct SoundFrame {
        int64_t at;
        int32_t size;
        size_t entry;  // the journal entry that holds it
    };
    std::vector<SoundFrame> soundFrames;
    int32_t soundBitRate = 0;
    int32_t samplesPerFrame = 0;
};

// Reads a partial file's journal and walks its frame records: a record counts when all its
// bytes are there and it ends with its frame's end marker; the walk stops at the first that
// does not (and at the end the journal marks, when it marks one). An error when the journal
// is not one, the frame stream is not the journal's, or no frame is complete.
Result<PartialContents> ScanPartialRecording(Stream& partial, Stream& journal);

struct CompletedRecording {
    int32_t frames = 0;
    int64_t milliseconds = 0;
    bool sound = false;
};

// Completes the partial file at `partial` (its journal beside it) in place and renames it
// to `output` (a file there is replaced and its mode kept; a new one keeps the partial's);
// the journal is removed. On a full disk the journal's sound is moved into the player file
// from its end, the journal shrinking as the file grows.
Result<CompletedRecording> CompletePartialRecording(const std::string& partial,
                                                    const std::string& output);

// The journal's path beside a partial file.
std::string JournalPathFor(const std::string& partial);

// Puts the finished file `from` (flushed) at `output`: the mode of a file it replaces, then
// the rename, and the journal removed.
Status InstallPlayerFile(const std::string& from, const std::string& output,
                         const std::string& journal);

}  // namespace recplay
