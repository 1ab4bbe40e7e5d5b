/*
 * Writes and reads the journal kept beside a partial recording. JournalFile gathers click entries
 * in waiting_ and sound bytes in soundWaiting_. Flush turns the gathered sound into one entry
 * after those clicks, writes everything at end_, then keeps zeros reserved past it. pieces_
 * records where each sound entry's bytes landed, so ReadSound can take sound back from the file or
 * from memory. SetPictureCoding and MarkFinishing overwrite header fields in place at offsets
 * derived from the layout. ReadJournal checks the header against what a recorder writes, then
 * walks entries until one is cut short or impossible, gathering sound entry places and clicks that
 * lie on the picture.
 */
#include "capture/recordingjournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/layer3frames.h"
#include "writer/byteappend.h"
#include "writer/bytesink.h"
#include "writer/pictureencoder.h"

namespace recplay {

namespace {

constexpr char kSignature[] = "RPJOURNAL1";
// The signature's ten characters are padded with zeros to 12 bytes; the reader compares sizeof
// kSignature bytes, the terminating zero included, so the byte after the characters must be zero.
constexpr int kSignatureSize = 12;
constexpr int32_t kVersion = 1;
// No entry a recorder writes comes near this: a second of sound is at most 40 KiB.
constexpr int32_t kLargestEntry = 1 << 20;
// A click payload's fixed part is three int32 (frame, x, y); the kind's characters follow, at most
// kLargestClickKind of them, so a payload is 12 to 20 bytes.
constexpr int kClickFields = 12;
constexpr int kLargestClickKind = 8;
// File offsets are int32: a player file is at most 2 GiB - 1 bytes.
constexpr int64_t kLargestPlayerFile = INT32_MAX;
constexpr int32_t kLargestPictureCoding = static_cast<int32_t>(PictureCoding::Extended30);
// Where header fields lie, to set them in place.
constexpr int64_t kPictureCodingAt = kSignatureSize + 4 + 8 + 4 * 4;
// All nine int32 fields past recordingStart: 12 + 4 + 8 + 36 = 60, where recordsEnd and then
// framesDone lie.
constexpr int64_t kRecordsEndAt = kSignatureSize + 4 + 8 + 4 * 9;

// The low word goes first, matching the little-endian layout; the high word comes from an
// arithmetic shift, so a negative value keeps its sign.
void AppendInt64(std::vector<uint8_t>& out, int64_t value) {
    AppendInt32(out, static_cast<int32_t>(value & 0xffffffff));
    AppendInt32(out, static_cast<int32_t>(value >> 32));
}

bool ReadInt64(Stream& in, int64_t& value) {
    int32_t low = 0, high = 0;
    if (!in.ReadInt32(low) || !in.ReadInt32(high)) return false;
    // low is widened through uint32 so its sign does not spill into the high word: high 1 and low
    // -1 give 0x1FFFFFFFF, not -1.
    value = (int64_t{high} << 32) | static_cast<uint32_t>(low);
    return true;
}

void AppendEntry(std::vector<uint8_t>& out, int32_t kind, std::span<const uint8_t> payload) {
    AppendInt32(out, kind);
    AppendInt32(out, static_cast<int32_t>(payload.size()));
    AppendBytes(out, payload);
}

// The header's bytes in layout order; the settings block follows framesDone and ends the header.
std::vector<uint8_t> HeaderBytes(const JournalHeader& h) {
    std::vector<uint8_t> out(kSignatureSize, 0);
    std::memcpy(out.data(), kSignature, sizeof kSignature - 1);
    AppendInt32(out, kVersion);
    AppendInt64(out, h.recordingStart);
    for (int32_t v : {h.width, h.height, h.frameInterval, h.cursorRecorded, h.pictureCoding,
                      h.keyNumber, h.passwordHash, h.soundRate, h.soundChannels})
        AppendInt32(out, v);
    AppendInt64(out, h.recordsEnd);
    AppendInt32(out, h.framesDone);
    AppendBytes(out, h.settings);
    return out;
}

Error NotAJournal(const std::string& why) {
    return Damaged(Structure::None, "not a recorder's journal: " + why);
}

Error JournalFailure(const std::string& path, const char* step) {
    return IoError(Structure::None, path + ": " + step + ": " + std::strerror(errno));
}

}  // namespace

Result<Journal> ReadJournal(Stream& in) {
    Journal journal;
    JournalHeader& h = journal.header;
    uint8_t signature[kSignatureSize] = {};
    int32_t version = 0;
    if (!in.Seek(0) || !in.Read(signature, sizeof signature) ||
        std::memcmp(signature, kSignature, sizeof kSignature) != 0)
        return NotAJournal("its signature is missing");
    if (!in.ReadInt32(version) || version != kVersion)
        return NotAJournal("version " + std::to_string(version) + " is not known");
    bool ok = ReadInt64(in, h.recordingStart);
    for (int32_t* v : {&h.width, &h.height, &h.frameInterval, &h.cursorRecorded, &h.pictureCoding,
                       &h.keyNumber, &h.passwordHash, &h.soundRate, &h.soundChannels})
        ok = ok && in.ReadInt32(*v);
    ok = ok && ReadInt64(in, h.recordsEnd) && in.ReadInt32(h.framesDone) &&
         in.Read(h.settings.data(), h.settings.size());
    if (!ok) return NotAJournal("its header is cut short");
    if (h.recordingStart < 0 || h.recordingStart > kLargestPlayerFile)
        return NotAJournal("the recording's start lies outside a player file");
    if (h.width < 1 || h.height < 1 || h.width > format::kMaxFrameDimension ||
        h.height > format::kMaxFrameDimension ||
        int64_t{h.width} * h.height > format::kMaxFramePixels)
        return NotAJournal("the picture size is outside what a recording holds");
    if (h.frameInterval < 1 || h.frameInterval > format::kMaxFrameInterval)
        return NotAJournal("the frame interval is outside what a recording holds");
    if (h.pictureCoding < 0 || h.pictureCoding > kLargestPictureCoding ||
        (h.cursorRecorded != 0 && h.cursorRecorded != 1))
        return NotAJournal("the coding or the cursor flag is not one a recorder writes");
    if (h.soundRate != 0 && (!IsLayer3SampleRate(h.soundRate) || h.soundChannels < 1 || h.soundChannels > 2))
        return NotAJournal("the sound's format is not one a recorder writes");
    if (h.recordsEnd < 0 || h.recordsEnd > kLargestPlayerFile || h.framesDone < 0)
        return NotAJournal("its mark of the recording's end is impossible");

    // Each entry is kind, length and bytes; a kind of 0 is where the reserved zeros begin, and a
    // length beyond the stream's remaining bytes is an entry cut short.
    for (;;) {
        int32_t kind = 0, length = 0;
        const int64_t start = in.Position();
        if (!in.ReadInt32(kind) || kind == 0 || !in.ReadInt32(length) || length < 0 ||
            length > kLargestEntry || length > in.Remaining())
            break;
        const int64_t data = in.Position();
        // Sound entries are listed only when the header declares sound; their bytes are not read
        // here, only where they lie.
        if (kind == kJournalSound && h.soundRate != 0 && length > 0) {
            journal.sound.push_back({kind, start, data, length});
        } else if (kind == kJournalClick && length >= kClickFields &&
                   length <= kClickFields + kLargestClickKind) {
            ClickMark click;
            std::vector<uint8_t> kindText;
            if (!in.ReadInt32(click.frame) || !in.ReadInt32(click.x) || !in.ReadInt32(click.y) ||
                !in.ReadBytes(length - kClickFields, kindText))
                break;
            click.kind.assign(kindText.begin(), kindText.end());
            // A click kept goes into the player file: on the picture, at a frame.
            if (click.frame >= 0 && click.x >= 0 && click.x < h.width && click.y >= 0 &&
                click.y < h.height)
                journal.clicks.push_back(click);
        }
        // Every entry, kept or not, is passed over by seeking to its end, and end moves only after
        // an entry was passed whole, so a torn last entry stays outside end.
        if (!in.Seek(data + length)) break;
        journal.end = in.Position();
    }
    // With no entry passed, end falls back to where reading stopped.
    if (journal.end == 0) journal.end = in.Position();
    return journal;
}

Result<std::unique_ptr<JournalFile>> JournalFile::Create(const std::string& path,
                                                         const JournalHeader& header) {
    // O_EXCL makes creation fail when the file exists, so an earlier journal is never overwritten;
    // mode 0600 keeps it to its owner.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return JournalFailure(path, "cannot be made");
    std::unique_ptr<JournalFile> journal(new JournalFile(path, fd));
    journal->waiting_ = HeaderBytes(header);
    // The header reaches the disk before the journal is handed out; on failure the new file is
    // removed, so no headerless journal stays behind.
    if (Status s = journal->Flush(true); !s) {
        unlink(path.c_str());
        return s.error();
    }
    return journal;
}

JournalFile::~JournalFile() {
    if (fd_ >= 0) close(fd_);
}

void JournalFile::AppendSound(std::span<const uint8_t> bytes) {
    // An entry stays within what a reader takes, however much sound comes between flushes
    // (each call brings whole coded frames). A failed write stays waiting, and the next flush
    // reports it.
    if (soundWaiting_.size() + bytes.size() > size_t{kLargestEntry}) (void)Flush(false);
    AppendBytes(soundWaiting_, bytes);
    // soundBytes_ counts every sound byte appended, on disk or waiting; ReadSound and
    // CloseSoundEntry derive positions from it.
    soundBytes_ += static_cast<int64_t>(bytes.size());
}

void JournalFile::AppendClick(const ClickMark& click) {
    std::vector<uint8_t> payload;
    AppendInt32(payload, click.frame);
    AppendInt32(payload, click.x);
    AppendInt32(payload, click.y);
    // The kind is cut to 8 characters, so the payload stays within the 12 to 20 bytes ReadJournal
    // accepts.
    const size_t kind = std::min<size_t>(click.kind.size(), kLargestClickKind);
    payload.insert(payload.end(), click.kind.begin(), click.kind.begin() + static_cast<long>(kind));
    AppendEntry(waiting_, kJournalClick, payload);
}

Status JournalFile::ReadSound(int64_t at, std::span<uint8_t> out) const {
    // Sound bytes from onDisk on are still in soundWaiting_; those before it lie in entries listed
    // in pieces_.
    const int64_t onDisk = soundBytes_ - static_cast<int64_t>(soundWaiting_.size());
    // Reads that start before the first sound byte or run past the last one appended are refused.
    if (at < 0 || static_cast<int64_t>(out.size()) > soundBytes_ - at)
        return IoError(Structure::None, path_ + ": sound outside what was written");
    while (!out.empty()) {
        size_t n = 0;
        // The waiting bytes are the newest ones, so once at reaches them, the rest of the read
        // comes from memory in one copy.
        if (at >= onDisk) {
            n = out.size();
            std::copy_n(soundWaiting_.begin() + (at - onDisk), n, out.begin());
        } else {
            // The piece that holds byte `at`.
            const auto piece = std::prev(std::upper_bound(
                pieces_.begin(), pieces_.end(), at,
                [](int64_t a, const SoundPiece& p) { return a < p.from; }));
            // A read that spans entries is split at a piece's end: with a piece from 0 of 1000
            // bytes, a 300-byte read at 900 takes 100 bytes here and the other 200 on the next
            // turn.
            n = static_cast<size_t>(std::min<int64_t>(int64_t(out.size()), piece->from + piece->size - at));
            if (!ReadAllAt(fd_, out.first(n), piece->at + (at - piece->from)))
                return JournalFailure(path_, "cannot be read back");
        }
        out = out.subspan(n);
        at += static_cast<int64_t>(n);
    }
    return {};
}

Status JournalFile::SetPictureCoding(int32_t coding) {
    std::vector<uint8_t> field;
    AppendInt32(field, coding);
    // The field is written in place before the flush, whose fdatasync then carries both the field
    // and any waiting entries to disk.
    if (Status s = WriteAt(field, kPictureCodingAt); !s) return s;
    return Flush(true);
}

Status JournalFile::MarkFinishing(int64_t recordsEnd, int32_t frames) {
    std::vector<uint8_t> fields;
    AppendInt64(fields, recordsEnd);
    AppendInt32(fields, frames);
    // Entries go out first, so recordsEnd marks a journal whose entries are all written; one
    // fdatasync then covers both.
    if (Status s = Flush(false); !s) return s;
    if (Status s = WriteAt(fields, kRecordsEndAt); !s) return s;
    if (fdatasync(fd_) != 0) return JournalFailure(path_, "cannot be flushed to disk");
    return {};
}

Status JournalFile::WriteAt(std::span<const uint8_t> bytes, int64_t at) {
    if (!WriteAllAt(fd_, bytes, at)) return JournalFailure(path_, "cannot be written");
    return {};
}

void JournalFile::CloseSoundEntry() {
    if (soundWaiting_.empty()) return;
    // The entry is placed after whatever already waits, and its bytes follow its 8-byte kind and
    // length: with end_ at 1000 and a 20-byte click entry waiting, the sound bytes start at 1028.
    const int64_t dataAt = end_ + static_cast<int64_t>(waiting_.size()) + 8;
    // from is the count of sound bytes before this entry's bytes; ReadSound searches pieces_ by
    // it.
    pieces_.push_back({soundBytes_ - static_cast<int64_t>(soundWaiting_.size()), dataAt,
                       static_cast<int64_t>(soundWaiting_.size())});
    AppendEntry(waiting_, kJournalSound, soundWaiting_);
    soundWaiting_.clear();
}

Status JournalFile::Flush(bool toDisk) {
    // Gathered sound becomes an entry first, so it lands after the clicks that were waiting.
    CloseSoundEntry();
    if (!waiting_.empty()) {
        if (Status s = WriteAt(waiting_, end_); !s) return s;
        end_ += static_cast<int64_t>(waiting_.size());
        // fileBytes_ already reaches past end_ when reserved zeros lie there; writing over them
        // does not shrink it.
        fileBytes_ = std::max(fileBytes_, end_);
        waiting_.clear();
    }
    // Keep room after the entries; a full disk leaves what is there.
    if (fileBytes_ - end_ < kReserveBytes / 2 && posix_fallocate(fd_, end_, kReserveBytes) == 0)
        fileBytes_ = end_ + kReserveBytes;
    if (toDisk && fdatasync(fd_) != 0) return JournalFailure(path_, "cannot be flushed to disk");
    return {};
}

}  // namespace recplay
