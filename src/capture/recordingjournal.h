#pragma once
// The journal beside a partial recording: what its frame records cannot hold while they are
// being written. It begins with the recording's facts (where the recording starts in the
// partial file, its size and timing, its coding, its lock, its player settings block, its
// sound's format) and then holds entries appended as they come: the sound's coded bytes
// (whole Layer III frames, one entry a second) and the clicks. Flushed with the partial file,
// it lets `repair` rebuild the recording a killed recorder left.
//
// Layout (little-endian): the 12-byte signature "RPJOURNAL1" padded with zeros, int32
// version, the header fields in the order below (recordingStart and recordsEnd int64, the
// others int32), the 180-byte settings block; then entries of int32 kind, int32 length and that many bytes. Zero bytes
// follow the last entry: room kept on the disk for finishing the recording when the disk is
// full. Reading stops at a kind 0, a torn entry or an impossible length.

#include <array>
#include <cstdint>
#include <memory>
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
    int32_t pictureCoding = 0;  // a PictureCoding value
    int32_t keyNumber = 0;      // the trailer's protection fields
    int32_t passwordHash = 0;
    int32_t soundRate = 0;      // 0: no sound
    int32_t soundChannels = 0;
    // Set when the recorder began to write the recording's end: its frame records end there,
    // and they are that many; 0 before.
    int64_t recordsEnd = 0;
    int32_t framesDone = 0;
    std::array<uint8_t, format::kPlayerSettingsSize> settings{};
};

// The two kinds of entry.
inline constexpr int32_t kJournalSound = 1;  // coded sound: whole Layer III frames
inline constexpr int32_t kJournalClick = 2;  // int32 frame, x, y, then the kind's characters

// What a journal holds, read back.
struct Journal {
    JournalHeader header;
    // An entry's place: where its kind field begins, and where its bytes lie.
    struct Entry {
        int32_t kind;
        int64_t start;
        int64_t dataOffset;
        int32_t size;
    };
    std::vector<Entry> sound;
    std::vector<ClickMark> clicks;
    int64_t end = 0;  // just past the last entry read
};

// Reads a journal from a stream (a file, or bytes in memory). An error (Damaged) when its
// header is not one or holds values no recorder writes; entries of unknown kind are
// passed over.
Result<Journal> ReadJournal(Stream& journal);

// A journal being written. Entries wait in memory until Flush; after each flush the file
// keeps zeros after the entries (kReserveBytes, made again when used up) that finishing
// frees on a full disk. Calls from one thread.
class JournalFile {
public:
    static constexpr int64_t kReserveBytes = 2 << 20;

    // Makes the file (refused when it exists) with its header.
    static Result<std::unique_ptr<JournalFile>> Create(const std::string& path,
                                                       const JournalHeader& header);
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Coded sound that follows the sound appended before; its bytes, counted from the
    // first sound byte, are read back with ReadSound.
    void AppendSound(std::span<const uint8_t> bytes);
    void AppendClick(const ClickMark& click);
    int64_t SoundBytes() const { return soundBytes_; }
    Status ReadSound(int64_t at, std::span<uint8_t> out) const;
    // Sets the header's picture coding (`auto` decides on the first picture), and the mark
    // that the recording's end is being written; both reach the disk at once.
    Status SetPictureCoding(int32_t coding);
    Status MarkFinishing(int64_t recordsEnd, int32_t frames);
    // Writes the entries waiting; with toDisk the file also reaches the disk.
    Status Flush(bool toDisk);

private:
    // The sound gathered so far becomes an entry waiting to be written.
    void CloseSoundEntry();
    JournalFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    Status WriteAt(std::span<const uint8_t> bytes, int64_t at);

    std::string path_;
    int fd_ = -1;
    int64_t end_ = 0;          // the entries on disk end here
    int64_t fileBytes_ = 0;    // the file's size: end_ and the zeros kept after it
    std::vector<uint8_t> waiting_;   // entries not yet written
    std::vector<uint8_t> soundWaiting_;  // sound bytes of the entry being gathered
    // Where the sound lies: from sound byte `from` on, at journal offset `at`.
    struct SoundPiece {
        int64_t from, at, size;
    };
    std::vector<SoundPiece> pieces_;
    int64_t soundBytes_ = 0;
};

}  // namespace recplay
