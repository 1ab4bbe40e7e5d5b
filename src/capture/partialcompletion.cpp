/*
 * Recovers a recording from a partial file and its journal and finishes it where it lies.
 * ScanPartialRecording reads the journal, checks the frame stream header against it, and walks
 * frame records until one is incomplete or out of range. It then picks the Layer III frames from
 * the journal's sound entries that cover the frames' time. CompletePartialRecording cuts both
 * files to that scan, writes the audio track, the sound and the recording end after the records,
 * patches the frame count and audio locator, and installs the file with InstallPlayerFile. On a
 * full disk the sound is moved back to front, and the journal shrinks after each entry.
 */
#include "capture/partialcompletion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "audio/audiotrack.h"
#include "container/structures.h"
#include "container/waveformat.h"
#include "platform/layer3frames.h"
#include "video/framerecord.h"
#include "writer/bytesink.h"
#include "writer/layer3trackwriter.h"
#include "writer/pictureencoder.h"
#include "writer/recordingparts.h"

namespace recplay {

namespace {

// errno is read when this is called, so it must be built right after the failing call.
Error Failure(const std::string& path, const char* step) {
    return IoError(Structure::None, path + ": " + step + ": " + std::strerror(errno));
}

// A file descriptor closed when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Whether a record is a key frame: frame 0, or one whole-picture tile with the cursor's shape
// (a frame the player can seek to).
bool IsKeyFrame(const FrameRecord& r, int32_t frame, const JournalHeader& h) {
    // Frame 0 is always a key frame, whatever its tiles.
    if (frame == 0) return true;
    if (r.tiles.size() != 1) return false;
    const TileRef& t = r.tiles[0];
    // The single tile must cover the whole picture, and a recorded cursor must carry its shape, so
    // the player needs no earlier frame.
    return t.left == 0 && t.top == 0 && t.right == h.width && t.bottom == h.height &&
           (!r.hasCursor || r.cursor.shapeSize > 0);
}

}  // namespace

std::string JournalPathFor(const std::string& partial) {
    return partial + "-journal";
}

Result<PartialContents> ScanPartialRecording(Stream& partial, Stream& journalStream) {
    Result<Journal> journal = ReadJournal(journalStream);
    if (!journal) return journal.error();
    PartialContents c;
    c.journal = std::move(*journal);
    const JournalHeader& h = c.journal.header;

    // The frame stream's header must be the journal's recording.
    c.frameStreamStart = h.recordingStart + format::kAudioLocatorSize;
    std::array<uint8_t, format::kStreamHeaderSize> headBytes{};
    if (!partial.Seek(c.frameStreamStart) || !partial.Read(headBytes.data(), headBytes.size()))
        return Damaged(Structure::FrameStreamHeader, "the partial file holds no frame stream");
    const FrameStreamHeader head = FrameStreamHeader::FromBytes(headBytes);
    if (head.width != h.width || head.height != h.height ||
        head.frameInterval != h.frameInterval || head.cursorRecorded != h.cursorRecorded)
        return Damaged(Structure::FrameStreamHeader,
                       "the partial file's frame stream is not the journal's recording");

    RecordLayout layout;
    layout.limit = partial.Size();
    // A nonzero recordsEnd in the journal caps the walk there, even when the file is longer.
    if (h.recordsEnd > 0) layout.limit = std::min(layout.limit, h.recordsEnd);
    layout.cursorRecorded = h.cursorRecorded == 1;
    layout.width = h.width;
    layout.height = h.height;
    int64_t pos = c.frameStreamStart + format::kFirstRecordOffset;
    FrameRecord record;
    for (int32_t frame = 0; pos < layout.limit; ++frame) {
        // Likewise a nonzero framesDone stops the walk at the count the journal recorded.
        if (h.framesDone > 0 && frame >= h.framesDone) break;
        if (!ReadFrameRecord(partial, layout, pos, frame, record)) break;
        // Each record ends with its negated frame number, so frame 3 must end in -3 and frame 0 in
        // 0.
        if (record.endMarker != -frame) break;
        bool tilesInside = true;
        for (const TileRef& t : record.tiles)
            tilesInside &= frame == 0 || (t.left >= 0 && t.top >= 0 && t.left < t.right &&
                                          t.top < t.bottom && t.right <= h.width &&
                                          t.bottom <= h.height && t.pictureSize > 0);
        if (!tilesInside) break;
        if (IsKeyFrame(record, frame, h))
            c.keyFrames.push_back({frame, static_cast<int32_t>(pos - c.frameStreamStart)});
        pos = record.end;
        c.frames = frame + 1;
        c.recordsEnd = pos;
    }
    if (c.frames == 0) return Damaged(Structure::FrameRecord, "the partial file holds no whole frame");

    // The sound's frames, as many as the frames' time needs.
    if (h.soundRate == 0) return c;
    // For example, 250 frames at an interval of 40 give 10 seconds.
    const double seconds = double(c.frames) * h.frameInterval / 1000.0;
    std::vector<uint8_t> bytes;
    for (size_t e = 0; e < c.journal.sound.size(); ++e) {
        const Journal::Entry& entry = c.journal.sound[e];
        if (!journalStream.Seek(entry.dataOffset) || !journalStream.ReadBytes(entry.size, bytes))
            break;
        size_t at = 0;
        // Four bytes are needed to read a frame header.
        while (at + 4 <= bytes.size()) {
            const std::optional<Layer3Header> frame =
                Layer3Header::Read(std::span(bytes).subspan(at));
            // The walk stops at a frame that is not a header, has another rate or channel count,
            // or runs past the entry.
            if (!frame || frame->sampleRate != h.soundRate || frame->channels != h.soundChannels ||
                at + static_cast<size_t>(frame->frameBytes) > bytes.size())
                break;
            if (c.soundFrames.empty()) {
                c.soundBitRate = frame->bitRate;
                c.samplesPerFrame = frame->samplesPerFrame;
            }
            // The check comes before the frame is added. At 1152 samples per frame and 44100 Hz,
            // 10 seconds keep 383 frames, since 382 frames make 9.98 s and 383 frames make 10.005
            // s.
            if (double(c.soundFrames.size()) * c.samplesPerFrame / h.soundRate >= seconds)
                return c;
            c.soundFrames.push_back(
                {entry.dataOffset + static_cast<int64_t>(at), frame->frameBytes, e});
            at += static_cast<size_t>(frame->frameBytes);
        }
        if (at != bytes.size()) break;  // a torn entry: the sound ends there
    }
    return c;
}

Status InstallPlayerFile(const std::string& from, const std::string& output,
                         const std::string& journal) {
    // The permission bits of a replaced file are kept (not set-user-ID and the like, as for
    // every output recpack writes).
    struct stat existing {};
    // Only the permission bits of an existing output are copied onto the new file before the
    // rename; with no existing output the partial keeps its own mode.
    if (stat(output.c_str(), &existing) == 0 && chmod(from.c_str(), existing.st_mode & 0777) != 0)
        return Failure(output, "cannot be given the mode of the file it replaces");
    if (rename(from.c_str(), output.c_str()) != 0) return Failure(output, "cannot be written");
    // The journal's removal is not checked, because the output is already in place.
    unlink(journal.c_str());
    return {};
}

Result<CompletedRecording> CompletePartialRecording(const std::string& partialPath,
                                                    const std::string& output) {
    const std::string journalPath = JournalPathFor(partialPath);
    PartialContents c;
    {
        // The streams are scoped so they close before the files are reopened for writing below.
        FileStream partialStream, journalStream;
        if (!partialStream.Open(partialPath)) return Failure(partialPath, "cannot be read");
        if (!journalStream.Open(journalPath))
            return Failure(journalPath, "cannot be read (the partial file's journal)");
        Result<PartialContents> scanned = ScanPartialRecording(partialStream, journalStream);
        // The scan's error keeps its category and structure, with the partial path put before its
        // detail.
        if (!scanned) return Error(scanned.error().category, scanned.error().structure,
                                   partialPath + ": " + scanned.error().detail);
        c = std::move(*scanned);
    }
    const JournalHeader& h = c.journal.header;
    Descriptor file, journal;
    file.fd = open(partialPath.c_str(), O_RDWR | O_CLOEXEC);
    journal.fd = open(journalPath.c_str(), O_RDWR | O_CLOEXEC);
    if (file.fd < 0) return Failure(partialPath, "cannot be written");
    if (journal.fd < 0) return Failure(journalPath, "cannot be written");
    // What lies after the last whole record goes, and so does the room the journal kept.
    if (ftruncate(file.fd, c.recordsEnd) != 0 || ftruncate(journal.fd, c.journal.end) != 0)
        return Failure(partialPath, "cannot be cut to its whole frames");

    // The audio track: the sound's frames, then silence until the last block is full.
    std::vector<uint8_t> trackHead, silence;
    int64_t silentFrames = 0;
    const bool sound = !c.soundFrames.empty();
    if (sound) {
        // The first sound frame is read to build a silent frame of the same kind for the padding.
        std::vector<uint8_t> first(static_cast<size_t>(c.soundFrames[0].size));
        if (!ReadAllAt(journal.fd, first, c.soundFrames[0].at))
            return Failure(journalPath, "cannot be read");
        silence = SilentLayer3FrameLike(first);
        Layer3BlockTable table(Layer3FramesPerBlock(static_cast<uint32_t>(h.soundRate),
                                                    c.samplesPerFrame));
        for (const auto& f : c.soundFrames) table.AddFrame(f.size);
        // Silent frames are added until the table holds FullBlocksFrames frames, and silentFrames
        // counts them for the writes below.
        while (table.Frames() < table.FullBlocksFrames()) {
            table.AddFrame(static_cast<int32_t>(silence.size()));
            ++silentFrames;
        }
        const WaveFormat pcm = WaveFormat::Pcm(static_cast<uint16_t>(h.soundChannels),
                                               static_cast<uint32_t>(h.soundRate), 16);
        trackHead = table.Head(pcm, Layer3CodedFormat(pcm, c.soundBitRate));
    }
    int64_t soundBytes = 0;
    for (const auto& f : c.soundFrames) soundBytes += f.size;
    // The track is its head, the sound frames and the padding. Without sound it takes no bytes,
    // and the end follows the records directly.
    const int64_t trackBytes = sound ? int64_t(trackHead.size()) + soundBytes +
                                           silentFrames * int64_t(silence.size())
                                     : 0;

    // The end: click list, key-frame index, settings and the trailer with the lock.
    RecordingOptions options;
    options.width = h.width;
    options.height = h.height;
    options.frameInterval = h.frameInterval;
    options.cursorRecorded = h.cursorRecorded == 1;
    options.picture.coding = static_cast<PictureCoding>(h.pictureCoding);
    std::copy(h.settings.begin(), h.settings.end(), options.settings.raw.begin());
    std::vector<ClickMark> clicks;
    for (const ClickMark& click : c.journal.clicks)
        if (click.frame < c.frames) clicks.push_back(click);
    // The recording's start is narrowed to 32 bits and serves as the origin for the end, the
    // trailer and the locator.
    const auto origin = static_cast<int32_t>(h.recordingStart);
    std::vector<uint8_t> end;
    try {
        // Both this check and RecordingEnd may throw, and both become an IoError. The size checked
        // is the records, the track and 8 MiB more.
        CheckRecordingFits(h.recordingStart, c.recordsEnd - h.recordingStart + trackBytes +
                                                 (int64_t{8} << 20));
        end = RecordingEnd(options, Protection{}, c.keyFrames, clicks,
                           sound ? akMpegLayer3 : 0, origin);
    } catch (const std::exception& e) {
        return IoError(Structure::None, partialPath + ": " + e.what());
    }
    RecordingTrailer trailer;
    trailer.keyNumber = h.keyNumber;
    trailer.passwordHash = h.passwordHash;
    trailer.originOffset = origin;
    const auto trailerBytes = trailer.ToBytes();
    // The trailer's bytes overwrite the last bytes of the built end, carrying the journal's key
    // number and password hash.
    std::copy(trailerBytes.begin(), trailerBytes.end(), end.end() - trailerBytes.size());

    // After the records come the track head at recordsEnd, the sound frames from dataStart, the
    // silence from silenceStart and the end at endStart.
    const int64_t dataStart = c.recordsEnd + static_cast<int64_t>(trackHead.size());
    const int64_t silenceStart = dataStart + soundBytes;
    const int64_t endStart = c.recordsEnd + trackBytes;
    // Copies the sound frames of journal entries [from, to) to their places, pieces of a
    // whole entry at a time.
    std::vector<int64_t> destination(c.soundFrames.size());
    // Each frame follows the one before: with sizes 417 and 418, the frames go to dataStart and
    // dataStart + 417.
    for (size_t i = 0, at = 0; i < c.soundFrames.size(); ++i) {
        destination[i] = dataStart + static_cast<int64_t>(at);
        at += static_cast<size_t>(c.soundFrames[i].size);
    }
    std::vector<uint8_t> piece;
    auto copyFrames = [&](size_t first, size_t last) {
        // Frames first … last - 1 lie back to back in one entry and in the file.
        const int64_t from = c.soundFrames[first].at;
        // The piece spans from the first frame's start to the last frame's end in the journal.
        const int64_t bytes = c.soundFrames[last - 1].at + c.soundFrames[last - 1].size - from;
        piece.resize(static_cast<size_t>(bytes));
        return ReadAllAt(journal.fd, piece, from) && WriteAllAt(file.fd, piece, destination[first]);
    };
    auto writeRest = [&] {
        bool ok = !sound || WriteAllAt(file.fd, trackHead, c.recordsEnd);
        for (int64_t i = 0; ok && i < silentFrames; ++i)
            ok = WriteAllAt(file.fd, silence, silenceStart + i * int64_t(silence.size()));
        return ok && WriteAllAt(file.fd, end, endStart);
    };
    // The frames of one journal entry, as [first, last) in soundFrames.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < c.soundFrames.size(); ++i) {
        // Consecutive frames of the same entry join one run, and a new entry starts a new run.
        if (runs.empty() || c.soundFrames[runs.back().first].entry != c.soundFrames[i].entry)
            runs.push_back({i, i + 1});
        else
            runs.back().second = i + 1;
    }

    // Forward, the journal kept whole until the end; on a full disk, from the end backwards,
    // each piece of the journal freed as soon as it is in the file.
    bool written = true;
    // The runs are copied in entry order, and the first failure skips the rest.
    for (const auto& [first, last] : runs) written = written && copyFrames(first, last);
    written = written && writeRest();
    if (!written) {
        // Only a full disk or an exceeded quota leads to the in-place retry; any other error ends
        // here.
        if (errno != ENOSPC && errno != EDQUOT) return Failure(partialPath, "cannot be written");
        // The file is cut back to its records so that partial writes are dropped before the retry.
        if (ftruncate(file.fd, c.recordsEnd) != 0)
            return Failure(partialPath, "cannot be cut to its whole frames");
        for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
            if (!copyFrames(run->first, run->second))
                return Failure(partialPath, "cannot be written, even in place");
            const Journal::Entry& entry = c.journal.sound[c.soundFrames[run->first].entry];
            // Once a run is in the file, its entry is cut off the journal from the entry's start,
            // freeing room for the next run. Going backwards keeps the earlier entries, still to
            // be copied, intact.
            if (ftruncate(journal.fd, entry.start) != 0)
                return Failure(journalPath, "cannot be shortened");
        }
        // The head, the silence and the end are written only after all the sound is in place.
        if (!writeRest()) return Failure(partialPath, "cannot be written, even in place");
    }

    // The frame count and the audio locator, now that they are known.
    std::array<uint8_t, format::kStreamHeaderSize> headBytes{};
    if (!ReadAllAt(file.fd, headBytes, c.frameStreamStart))
        return Failure(partialPath, "cannot be read");
    FrameStreamHeader head = FrameStreamHeader::FromBytes(headBytes);
    // The header gets the counted frames. The locator gets the placement, the origin, the track's
    // size and the frame stream's length.
    head.frameCount = c.frames;
    uint8_t locator[4];
    StoreInt32(locator, AudioLocator(sound ? AudioPlacement::AfterFrames : AudioPlacement::None,
                                     origin, trackBytes, c.recordsEnd - c.frameStreamStart));
    // The fsync comes before the rename, so the installed file has reached the disk.
    if (!WriteAllAt(file.fd, head.ToBytes(), c.frameStreamStart) ||
        !WriteAllAt(file.fd, locator, h.recordingStart) || fsync(file.fd) != 0)
        return Failure(partialPath, "cannot be written");
    if (Status s = InstallPlayerFile(partialPath, output, journalPath); !s) return s.error();

    CompletedRecording done;
    done.frames = c.frames;
    // For example, 250 frames at 40 give 10000 milliseconds.
    done.milliseconds = int64_t{c.frames} * h.frameInterval;
    done.sound = sound;
    return done;
}

}  // namespace recplay
