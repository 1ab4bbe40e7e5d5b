/*
 * Finds and checks the recordings of a player file by reading backwards from its end, then the
 * fixed parts of each recording. LocateRecordings looks first for a catalog trailer listing
 * several recordings, else for a single recording trailer, and gives each recording's bounds and
 * the file's protection. For one recording, ReadRecordingTail gives the trailer and the settings
 * whose click-list flag ReadTextBlocks needs; ReadAudioLocator splits the recording's front into
 * audio and frame stream, whose start and limit feed ReadFrameStreamStart. Each offset is checked
 * against bounds before it is read, so a bad value gives an error rather than a read elsewhere.
 */
#include "playerfile.h"

#include <limits>
#include <string>

#include "platform/stream.h"

namespace recplay {

namespace {

using format::kCatalogEntrySize;
using format::kCatalogTrailerSize;
using format::kMinRecordingSize;
using format::kRecordingTrailerSize;

// Reads n bytes at an absolute position; false when they are not all inside the file.
template <size_t N>
bool ReadFixed(Stream& file, int64_t pos, std::array<uint8_t, N>& out) {
    return file.Seek(pos) && file.Read(out.data(), N);
}

bool ReadInt32At(Stream& file, int64_t pos, int32_t& value) {
    return file.Seek(pos) && file.ReadInt32(value);
}

std::string Text(std::span<const uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The error of a read that failed inside checked bounds: the file could not deliver the
// bytes, or (for a memory stream) they were not there.
Error ReadFailed(const Stream& file, Structure structure, std::string detail) {
    if (file.LastReadFailedIo()) return IoError(structure, std::move(detail));
    return Damaged(structure, std::move(detail));
}

}  // namespace

ProtectionMode ProtectionFor(int32_t keyNumber, int32_t passwordHash) {
    // A key number takes precedence over a password hash; both zero means no protection.
    if (keyNumber != 0) return ProtectionMode::KeyNumber;
    if (passwordHash != 0) return ProtectionMode::Password;
    return ProtectionMode::None;
}

Result<PlayerFileLayout> LocateRecordings(Stream& file) {
    const int64_t size = file.Size();
    if (size > std::numeric_limits<int32_t>::max())
        return Unsupported(Structure::PlayerFile, "larger than 2 GiB, which its offsets cannot address");
    PlayerFileLayout layout;

    std::array<uint8_t, kCatalogTrailerSize> catalogBytes;
    // A file shorter than the catalog trailer cannot hold one and goes straight to the recording
    // trailer check, as does one whose last 68 bytes lack the catalog signature.
    if (size >= kCatalogTrailerSize && !ReadFixed(file, size - kCatalogTrailerSize, catalogBytes))
        return ReadFailed(file, Structure::Signature, "the end of the file cannot be read");
    if (size >= kCatalogTrailerSize) {
        layout.catalogTrailer = CatalogTrailer::FromBytes(catalogBytes);
        if (layout.catalogTrailer.HasSignature()) {
            const int32_t n = layout.catalogTrailer.count;
            if (n < 1 || n > format::kMaxCatalogEntries)
                return Damaged(Structure::CatalogTrailer, "recording count " + std::to_string(n) + " is not 1 to 50");
            // The entries stand right before the catalog trailer, 80 bytes each: a 100000-byte
            // file with 3 recordings has them from 99692 (100000 − 68 − 240).
            const int64_t entriesStart = size - kCatalogTrailerSize - int64_t{kCatalogEntrySize} * n;
            if (entriesStart < 0) return Damaged(Structure::CatalogEntry, "the entries would begin before the file");
            std::vector<uint8_t> entries;
            if (!file.Seek(entriesStart) || !file.ReadBytes(int64_t{kCatalogEntrySize} * n, entries))
                return ReadFailed(file, Structure::CatalogEntry, "the entries cannot be read");
            for (int32_t i = 0; i < n; ++i) {
                CatalogEntry entry = CatalogEntry::FromBytes(
                    std::span<const uint8_t, kCatalogEntrySize>(&entries[size_t(i) * kCatalogEntrySize], kCatalogEntrySize));
                // Each recording must end no later than where the entries begin and be at least
                // kMinRecordingSize long, which also rejects an end before its start.
                if (entry.start < 0 || entry.end > entriesStart || int64_t{entry.end} - entry.start < kMinRecordingSize)
                    return Damaged(Structure::CatalogEntry, "entry " + std::to_string(i) + ": recording bounds lie outside the file");
                layout.catalog.push_back(std::move(entry));
            }
            layout.catalogMode = 1;
            layout.protectionMode = ProtectionFor(layout.catalogTrailer.keyNumber, layout.catalogTrailer.passwordHash);
            // With no protection the password hash is 0, so the value is 0 as well.
            layout.protectionValue = layout.protectionMode == ProtectionMode::KeyNumber
                                         ? layout.catalogTrailer.keyNumber
                                         : layout.catalogTrailer.passwordHash;
            return layout;
        }
    }

    std::array<uint8_t, kRecordingTrailerSize> trailerBytes;
    if (size < kRecordingTrailerSize) return Unsupported(Structure::Signature, "no recording found (the file is too short)");
    if (!ReadFixed(file, size - kRecordingTrailerSize, trailerBytes))
        return ReadFailed(file, Structure::Signature, "the end of the file cannot be read");
    layout.recordingTrailer = RecordingTrailer::FromBytes(trailerBytes);
    if (!layout.recordingTrailer.HasSignature())
        return Unsupported(Structure::Signature, "no recording found (no signature)");
    const int32_t origin = layout.recordingTrailer.originOffset;
    // A lone recording runs from originOffset to the file's end, its trailer being the last 44
    // bytes.
    if (origin < 0 || size - origin < kMinRecordingSize)
        return Damaged(Structure::RecordingTrailer, "origin offset " + std::to_string(origin) + " lies outside the file");
    layout.catalogMode = 0;
    // In both modes the layout returned holds at least one catalog entry; here it has an empty
    // title.
    layout.catalog.push_back({"", origin, static_cast<int32_t>(size)});
    const RecordingTrailer& t = layout.recordingTrailer;
    layout.protectionMode = ProtectionFor(t.keyNumber, t.passwordHash);
    layout.protectionValue = layout.protectionMode == ProtectionMode::KeyNumber ? t.keyNumber : t.passwordHash;
    return layout;
}

Result<RecordingTail> ReadRecordingTail(Stream& file, int64_t start, int64_t end) {
    // Rejects bounds that would put the tail outside the file or make the recording shorter than
    // its minimum, whatever the caller passes.
    if (start < 0 || end > file.Size() || end - start < kMinRecordingSize)
        return Damaged(Structure::CatalogEntry, "recording bounds [" + std::to_string(start) + ", " + std::to_string(end) +
                     ") do not hold a recording inside the file");
    std::array<uint8_t, kRecordingTrailerSize> trailerBytes;
    RecordingTail tail;
    if (!ReadFixed(file, end - kRecordingTrailerSize, trailerBytes))
        return ReadFailed(file, Structure::RecordingTrailer, "cannot be read");
    tail.trailer = RecordingTrailer::FromBytes(trailerBytes);
    // The settings take the 180 bytes right before the trailer, so they begin kTailSize bytes from
    // the end.
    if (!ReadFixed(file, end - format::kTailSize, tail.settings.raw))
        return ReadFailed(file, Structure::PlayerSettings, "cannot be read");
    tail.settings.NormaliseFullScreen();
    return tail;
}

namespace {

// Reads one text block whose int32 length stands at lengthPos and whose text lies right
// before it, down to no lower than floor.
Result<std::string> ReadTextBlock(Stream& file, Structure structure, int64_t lengthPos, int64_t floor) {
    int32_t length = 0;
    if (lengthPos < floor || !ReadInt32At(file, lengthPos, length))
        return ReadFailed(file, structure, "its length cannot be read");
    // The text may reach down to floor and no further; length 0 gives an empty block. A block that
    // does not fit is reported as damage before the size limit is applied, so only a fitting but
    // oversized block is called unsupported.
    if (length < 0 || length > lengthPos - floor)
        return Damaged(structure, "length " + std::to_string(length) + " does not fit in the recording");
    if (length > format::kMaxTextBlockBytes)
        return Unsupported(structure, "length " + std::to_string(length) + " is more than the " +
                                          std::to_string(format::kMaxTextBlockBytes) + " bytes a text block may hold");
    std::vector<uint8_t> bytes;
    if (!file.Seek(lengthPos - length) || !file.ReadBytes(length, bytes))
        return ReadFailed(file, structure, "cannot be read");
    return Text(bytes);
}

}  // namespace

Result<RecordingTextBlocks> ReadTextBlocks(Stream& file, int64_t start, int64_t end, const PlayerSettings& settings) {
    if (start < 0 || end > file.Size() || end - start < kMinRecordingSize)
        return Damaged(Structure::CatalogEntry, "recording bounds do not hold a recording inside the file");
    // The floor is the first byte after the audio locator, so no text block can overlap it.
    const int64_t firstStreamByte = start + format::kAudioLocatorSize;
    RecordingTextBlocks blocks;

    // With end 10000 the index length stands at 9772; a length of 500 puts the index text at 9272
    // to 9771, and firstTextByte becomes 9272.
    const int64_t l1Pos = end - format::kIndexLengthOffsetFromEnd;
    auto index = ReadTextBlock(file, Structure::KeyFrameIndex, l1Pos, firstStreamByte);
    if (!index) return index.error();
    blocks.keyFrameIndex = std::move(*index);
    blocks.firstTextByte = l1Pos - static_cast<int64_t>(blocks.keyFrameIndex.size());

    // Only a flag of exactly 1 means a click list is there; any other value leaves clickList
    // empty.
    if (settings.Get(PlayerSettings::kClickListPresent) == 1) {
        // The click list's length stands just below the index text: here at 9268, and a length of
        // 100 puts its text at 9168 to 9267, making firstTextByte 9168.
        const int64_t l2Pos = blocks.firstTextByte - 4;
        auto clicks = ReadTextBlock(file, Structure::ClickList, l2Pos, firstStreamByte);
        if (!clicks) return clicks.error();
        blocks.clickList = std::move(*clicks);
        blocks.firstTextByte = l2Pos - static_cast<int64_t>(blocks.clickList.size());
    }
    return blocks;
}

Result<AudioLocation> ReadAudioLocator(Stream& file, int64_t start, int64_t limit, int32_t originOffset) {
    AudioLocation where;
    if (start < 0 || start + format::kAudioLocatorSize > limit || limit > file.Size())
        return Damaged(Structure::AudioLocator, "does not fit in the recording");
    if (!ReadInt32At(file, start, where.locator)) return ReadFailed(file, Structure::AudioLocator, "cannot be read");
    const int64_t v = where.locator;
    const int64_t afterLocator = start + format::kAudioLocatorSize;
    const int64_t minStream = format::kFirstRecordOffset;
    // The locator's sign chooses the layout: 0 means no audio; positive means audio follows the
    // locator and the value points to the frame stream; negative means the frame stream follows
    // and minus the value points to the audio. Pointed-to offsets are taken relative to
    // originOffset.
    if (v == 0) {
        where.frameStreamStart = afterLocator;
    } else if (v > 0) {
        where.audioStart = afterLocator;
        where.frameStreamStart = start + (v - originOffset);
        if (where.frameStreamStart < afterLocator || where.frameStreamStart + minStream > limit)
            return Damaged(Structure::AudioLocator, "the frame stream it points to lies outside the recording");
    } else {
        where.frameStreamStart = afterLocator;
        where.audioStart = start + (-v - originOffset);
        // The audio must leave room for the frame stream's fixed blocks before it and must begin
        // before the limit.
        if (*where.audioStart < afterLocator + minStream || *where.audioStart >= limit)
            return Damaged(Structure::AudioLocator, "the audio track it points to lies outside the recording");
    }
    // Covers the layouts not checked above: with a locator of 0 or below, the stream sits right
    // after the locator.
    if (where.frameStreamStart + minStream > limit)
        return Damaged(Structure::FrameStreamHeader, "the frame stream does not fit in the recording");
    // Whichever part comes second ends at the limit; the first ends where the second begins.
    where.frameStreamLimit = v < 0 ? *where.audioStart : limit;
    where.audioLimit = v > 0 ? where.frameStreamStart : limit;
    return where;
}

Result<FrameStreamStart> ReadFrameStreamStart(Stream& file, int64_t frameStreamStart, int64_t limit) {
    if (frameStreamStart < 0 || frameStreamStart + format::kFirstRecordOffset > limit || limit > file.Size())
        return Damaged(Structure::FrameStreamHeader, "the frame stream's fixed blocks do not fit in the recording");
    FrameStreamStart result;
    std::array<uint8_t, format::kStreamHeaderSize> header;
    std::array<uint8_t, format::kOverlayBlockSize> overlay;
    // Skip and Read go on from where ReadFixed left the stream, so the reserved block and the
    // overlay are read in the order they lie.
    if (!ReadFixed(file, frameStreamStart, header) || !file.Skip(format::kStreamReservedSize) ||
        !file.Read(overlay.data(), overlay.size()))
        return ReadFailed(file, Structure::FrameStreamHeader, "cannot be read");
    result.header = FrameStreamHeader::FromBytes(header);
    result.overlay = OverlayBlock::FromBytes(overlay);
    const FrameStreamHeader& h = result.header;
    if (h.width < 1 || h.height < 1)
        return Damaged(Structure::FrameStreamHeader, "frame size " + std::to_string(h.width) + " x " +
                                                         std::to_string(h.height) + " is not a picture size");
    // The product is taken in 64 bits, so 16384 × 16384 is compared without overflow.
    if (h.width > format::kMaxFrameDimension || h.height > format::kMaxFrameDimension ||
        int64_t{h.width} * h.height > format::kMaxFramePixels)
        return Unsupported(Structure::FrameStreamHeader, "frame size " + std::to_string(h.width) + " x " +
                                                             std::to_string(h.height) +
                                                             " is larger than this player shows");
    // The frame records fill whatever lies between the fixed blocks and the limit; with 400 such
    // bytes at most 100 frames fit.
    const int64_t recordBytes = limit - frameStreamStart - format::kFirstRecordOffset;
    // Every frame record holds at least its 4-byte end marker.
    if (h.frameCount < 1 || int64_t{h.frameCount} * 4 > recordBytes)
        return Damaged(Structure::FrameStreamHeader,
                       "frame count " + std::to_string(h.frameCount) + " does not fit in the frame stream");
    if (h.frameInterval < 1 || h.frameInterval > format::kMaxFrameInterval)
        return Damaged(Structure::FrameStreamHeader,
                       "frame interval " + std::to_string(h.frameInterval) + " ms is outside 1 to 60000");
    return result;
}

}  // namespace recplay
