#pragma once
// The journal beside a partial recording: what its frame records cannot hold while they are
// being written. It begins with the recording's facts (where the recording starts in the
// partial file, its size and timing, its lock, its player settings block, its sound's
// format) and then holds entries appended as they come: the sound's Layer III frames and
// the clicks. Flushed with the partial file, it lets `repair` rebuild a recording that a
// killed recorder left.
//
// Layout (little-endian): the 12-byte signature "RPJOURNAL1" padded with zeros, the header
// fields below as int32 (int64 where said), the 180-byte settings block; then entries of
// int32 kind, int32 length and that many bytes. A torn last entry is ignored.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/formatconstants.h"
#include "container/result.h"
#include "platform/stream.h"
#include "writer/recordingwriter.h"

namespace recplay {

struct JournalHeader {
    int64_t recordingStart = 0;  // offset of the recording's audio locator in the partial file
    int32_t width = 0, height = 0;
    int32_t frameInterval = 0;  // milliseconds
    int32_t cursorRecorded = 1;
    int32_t keyNumber = 0;      // the trailer's protection fields
    int32_t passwordHash = 0;
    int32_t soundRate = 0;      // 0: no sound
    int32_t soundChannels = 0;
    int32_t soundBitRate = 0;   // bits per second of the Layer III frames
    // Set when the recorder began to finish: the frame records end there, frames of them.
    int64_t recordsEnd = 0;
    int32_t framesDone = 0;
    std::array<uint8_t, format::kPlayerSettingsSize> settings{};
};

// The header's bytes, signature first; the offset of recordsEnd within them, to mark the
// finish in place.
std::vector<uint8_t> JournalHeaderBytes(const JournalHeader& header);
inline constexpr int64_t kJournalFinishOffset = 12 + 4 + 8 + 4 * 9;

// The two kinds of entry.
inline constexpr int32_t kJournalSoundFrame = 1;
inline constexpr int32_t kJournalClick = 2;

std::vector<uint8_t> JournalSoundEntry(std::span<const uint8_t> layer3Frame);
std::vector<uint8_t> JournalClickEntry(const ClickMark& click);

// What a journal holds, read back.
struct Journal {
    JournalHeader header;
    // Where each sound frame's bytes lie in the journal, in order.
    struct Piece {
        int64_t offset;
        int32_t size;
    };
    std::vector<Piece> soundFrames;
    std::vector<ClickMark> clicks;
};

// Reads a journal from a stream (a file, or bytes in memory). An error (Damaged) when its
// header is not one or holds values no recorder writes; entries of unknown kind are
// skipped; a torn or impossible entry ends the reading there.
Result<Journal> ReadJournal(Stream& journal);

}  // namespace recplay
