/*
 * Copies one recording out of a player file and fits it to a new place and lock. CopyRecording
 * opens the recording with the old protection and reads its whole byte range. When the locks
 * differ, it walks every frame record and rescrambles each tile's scrambled part from the old key
 * to the new one. MoveRecordingBytes then rewrites the audio locator and origin field, and the
 * trailer is replaced with the new origin and lock fields. The two trailer helpers turn a
 * protection into the key number or password hash it stores.
 */
#include "writer/recordingcopy.h"

#include <algorithm>
#include <limits>

#include "container/formatconstants.h"
#include "platform/stream.h"
#include "video/framerecord.h"
#include "video/recordingopen.h"

namespace recplay {

namespace {

constexpr int kExtendedPrefixSize = 20;

// Two protections lock alike when they share a mode and, for the key-number and password modes,
// also the key or the password. Any other mode compares on mode alone.
bool SameLock(const Protection& a, const Protection& b) {
    if (a.mode != b.mode) return false;
    if (a.mode == ProtectionMode::KeyNumber) return a.keyNumber == b.keyNumber;
    if (a.mode == ProtectionMode::Password) return a.password == b.password;
    return true;
}

// The part of a tile's picture data that carries the scrambled region, as the decoder reads
// it: after the extended bitmap form's prefix (only its coded bytes), else all of it.
std::span<uint8_t> ScrambledPart(std::span<uint8_t> data, bool jpeg) {
    // JPEG data is scrambled whole. Bitmap data that begins with the two -1 markers is scrambled
    // only in its coded bytes.
    if (!jpeg && data.size() >= kExtendedPrefixSize && LoadInt32(&data[0]) == -1 &&
        LoadInt32(&data[4]) == -1) {
        const int32_t size = LoadInt32(&data[16]);
        // A coded size that is negative or runs past the data gives an empty span, so nothing of
        // that tile is rescrambled.
        if (size < 0 || size > static_cast<int64_t>(data.size()) - kExtendedPrefixSize) return {};
        return data.subspan(kExtendedPrefixSize, static_cast<size_t>(size));
    }
    return data;
}

}  // namespace

int32_t TrailerKeyNumber(const Protection& p) {
    return p.mode == ProtectionMode::KeyNumber ? p.keyNumber : 0;
}

int32_t TrailerPasswordHash(const Protection& p) {
    if (p.mode != ProtectionMode::Password) return 0;
    // The password is cut at its first zero byte, so the hash covers only the bytes before it.
    const auto end = std::find(p.password.begin(), p.password.end(), 0);
    return format::PasswordHash(std::span<const uint8_t>(p.password.begin(), end));
}

Result<void> MoveRecordingBytes(std::span<uint8_t> bytes, int32_t origin) {
    if (bytes.size() < static_cast<size_t>(format::kMinRecordingSize))
        return Damaged(Structure::RecordingTrailer, "too short for a recording");
    // The origin field lies 28 bytes into the trailer, which closes the recording's bytes.
    uint8_t* const originField = bytes.data() + bytes.size() - format::kRecordingTrailerSize + 28;
    const int64_t oldOrigin = LoadInt32(originField);
    // The locator points at the frame stream (positive) or the audio track (negative), counted
    // from the origin; zero: no audio track.
    const int64_t locator = LoadInt32(bytes.data());
    // A positive locator drops the old origin and adds the new one: locator 5000, old origin 1000
    // and new origin 3000 give 7000. A negative locator moves the same way in magnitude, so -5000
    // becomes -7000. Zero stays zero.
    const int64_t moved = locator > 0   ? locator - oldOrigin + origin
                          : locator < 0 ? locator + oldOrigin - origin
                                        : 0;
    // Everything is checked before any store, so a refused move leaves the bytes untouched.
    if (moved < std::numeric_limits<int32_t>::min() ||
        moved > std::numeric_limits<int32_t>::max() || origin < 0)
        return Damaged(Structure::AudioLocator,
                       "the recording cannot move to offset " + std::to_string(origin));
    StoreInt32(bytes.data(), static_cast<int32_t>(moved));
    StoreInt32(originField, origin);
    return {};
}

Result<std::vector<uint8_t>> CopyRecording(Stream& stream, const CatalogEntry& entry,
                                           const Protection& from, const Protection& to,
                                           int32_t origin) {
    auto opened = OpenRecording(stream, entry, from);
    if (!opened) return opened.error();
    // OpenRecording has checked the entry against the file.
    std::vector<uint8_t> bytes;
    // The bytes are read into memory whole; all later edits touch this copy, and the stream is
    // only read.
    if (!stream.Seek(entry.start) || !stream.ReadBytes(int64_t{entry.end} - entry.start, bytes))
        return Damaged(Structure::RecordingTrailer, "the recording's bytes cannot be read");

    // When the locks match, the pictures stay as they are and only the offsets and trailer change.
    if (!SameLock(from, to)) {
        const RecordingState& state = opened->state;
        const bool jpeg = state.PictureCodingKind() == 0;
        const format::PictureKey oldKey = MakePictureKey(from);
        const format::PictureKey newKey = MakePictureKey(to);
        RecordLayout layout;
        layout.limit = state.frameStreamLimit;
        layout.cursorRecorded = state.CursorRecorded();
        layout.width = state.streamHeader.width;
        layout.height = state.streamHeader.height;
        FrameRecord record;
        // Records are read in order from the first one, since each record's end gives the position
        // of the next.
        int64_t pos = state.frameStreamStart + format::kFirstRecordOffset;
        for (int32_t frame = 0; frame < state.FrameCount(); ++frame) {
            if (Status read = ReadFrameRecord(stream, layout, pos, frame, record); !read)
                return read.error();
            for (const TileRef& tile : record.tiles) {
                // ReadFrameRecord keeps every picture inside the frame stream, inside the entry.
                std::span<uint8_t> data(bytes.data() + (tile.picturePos - entry.start),
                                        static_cast<size_t>(tile.pictureSize));
                const std::span<uint8_t> part = ScrambledPart(data, jpeg);
                // The old scrambling is undone before the new one is applied. Each step is skipped
                // for an unprotected side, so moving to or from no lock takes one step.
                if (from.IsProtected()) ScrambleRegion(part, oldKey);
                if (to.IsProtected()) ScrambleRegion(part, newKey);
            }
            pos = record.end;
        }
    }
    // The locator is moved here. The trailer written below rewrites the same origin again, along
    // with the lock fields.
    if (auto moved = MoveRecordingBytes(bytes, origin); !moved) return moved.error();
    RecordingTrailer trailer = opened->trailer;
    trailer.originOffset = origin;
    trailer.keyNumber = TrailerKeyNumber(to);
    trailer.passwordHash = TrailerPasswordHash(to);
    const auto trailerBytes = trailer.ToBytes();
    // The trailer taken from the opened recording keeps its other fields and replaces the last
    // kRecordingTrailerSize bytes.
    std::copy(trailerBytes.begin(), trailerBytes.end(),
              bytes.end() - format::kRecordingTrailerSize);
    return bytes;
}

}  // namespace recplay
