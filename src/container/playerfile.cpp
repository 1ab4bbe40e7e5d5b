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

}  // namespace

ProtectionMode ProtectionFor(int32_t keyNumber, int32_t passwordHash) {
    if (keyNumber != 0) return ProtectionMode::KeyNumber;
    if (passwordHash != 0) return ProtectionMode::Password;
    return ProtectionMode::None;
}

Result<PlayerFileLayout> LocateRecordings(Stream& file) {
    const int64_t size = file.Size();
    if (size > std::numeric_limits<int32_t>::max())
        return Error{"player file: larger than 2 GiB, which its offsets cannot address"};
    PlayerFileLayout layout;

    std::array<uint8_t, kCatalogTrailerSize> catalogBytes;
    if (size >= kCatalogTrailerSize && ReadFixed(file, size - kCatalogTrailerSize, catalogBytes)) {
        layout.catalogTrailer = CatalogTrailer::FromBytes(catalogBytes);
        if (layout.catalogTrailer.HasSignature()) {
            const int32_t n = layout.catalogTrailer.count;
            if (n < 1 || n > format::kMaxCatalogEntries)
                return Error{"catalog trailer: recording count " + std::to_string(n) + " is not 1 to 50"};
            const int64_t entriesStart = size - kCatalogTrailerSize - int64_t{kCatalogEntrySize} * n;
            if (entriesStart < 0) return Error{"catalog: its entries would begin before the file"};
            std::vector<uint8_t> entries;
            if (!file.Seek(entriesStart) || !file.ReadBytes(int64_t{kCatalogEntrySize} * n, entries))
                return Error{"catalog: entries cannot be read"};
            for (int32_t i = 0; i < n; ++i) {
                CatalogEntry entry = CatalogEntry::FromBytes(
                    std::span<const uint8_t, kCatalogEntrySize>(&entries[size_t(i) * kCatalogEntrySize], kCatalogEntrySize));
                if (entry.start < 0 || entry.end > entriesStart || int64_t{entry.end} - entry.start < kMinRecordingSize)
                    return Error{"catalog entry " + std::to_string(i) + ": recording bounds lie outside the file"};
                layout.catalog.push_back(std::move(entry));
            }
            layout.catalogMode = 1;
            layout.protectionMode = ProtectionFor(layout.catalogTrailer.keyNumber, layout.catalogTrailer.passwordHash);
            layout.protectionValue = layout.protectionMode == ProtectionMode::KeyNumber
                                         ? layout.catalogTrailer.keyNumber
                                         : layout.catalogTrailer.passwordHash;
            return layout;
        }
    }

    std::array<uint8_t, kRecordingTrailerSize> trailerBytes;
    if (size < kRecordingTrailerSize || !ReadFixed(file, size - kRecordingTrailerSize, trailerBytes))
        return Error{"player file: no recording found (file too short)"};
    layout.recordingTrailer = RecordingTrailer::FromBytes(trailerBytes);
    if (!layout.recordingTrailer.HasSignature()) return Error{"player file: no recording found (no signature)"};
    const int32_t origin = layout.recordingTrailer.originOffset;
    if (origin < 0 || size - origin < kMinRecordingSize)
        return Error{"recording trailer: origin offset " + std::to_string(origin) + " lies outside the file"};
    layout.catalogMode = 0;
    layout.catalog.push_back({"", origin, static_cast<int32_t>(size)});
    const RecordingTrailer& t = layout.recordingTrailer;
    layout.protectionMode = ProtectionFor(t.keyNumber, t.passwordHash);
    layout.protectionValue = layout.protectionMode == ProtectionMode::KeyNumber ? t.keyNumber : t.passwordHash;
    return layout;
}

Result<RecordingTail> ReadRecordingTail(Stream& file, int64_t start, int64_t end) {
    if (start < 0 || end > file.Size() || end - start < kMinRecordingSize)
        return Error{"recording bounds: [" + std::to_string(start) + ", " + std::to_string(end) +
                     ") do not hold a recording inside the file"};
    std::array<uint8_t, kRecordingTrailerSize> trailerBytes;
    RecordingTail tail;
    if (!ReadFixed(file, end - kRecordingTrailerSize, trailerBytes))
        return Error{"recording trailer: cannot be read"};
    tail.trailer = RecordingTrailer::FromBytes(trailerBytes);
    if (!ReadFixed(file, end - format::kTailSize, tail.settings.raw))
        return Error{"player settings block: cannot be read"};
    tail.settings.NormaliseFullScreen();
    return tail;
}

Result<RecordingTextBlocks> ReadTextBlocks(Stream& file, int64_t start, int64_t end, const PlayerSettings& settings) {
    if (start < 0 || end > file.Size() || end - start < kMinRecordingSize)
        return Error{"recording bounds: do not hold a recording inside the file"};
    const int64_t firstStreamByte = start + format::kAudioLocatorSize;
    RecordingTextBlocks blocks;

    int32_t l1 = 0;
    const int64_t l1Pos = end - format::kIndexLengthOffsetFromEnd;
    if (!ReadInt32At(file, l1Pos, l1)) return Error{"key-frame index: its length cannot be read"};
    if (l1 < 0 || l1 > l1Pos - firstStreamByte)
        return Error{"key-frame index: length " + std::to_string(l1) + " does not fit in the recording"};
    std::vector<uint8_t> text;
    if (!file.Seek(l1Pos - l1) || !file.ReadBytes(l1, text)) return Error{"key-frame index: cannot be read"};
    blocks.keyFrameIndex = SplitLines(Text(text));
    blocks.firstTextByte = l1Pos - l1;

    if (settings.Get(PlayerSettings::kClickListPresent) == 1) {
        const int64_t l2Pos = l1Pos - l1 - 4;
        int32_t l2 = 0;
        if (l2Pos < firstStreamByte || !ReadInt32At(file, l2Pos, l2))
            return Error{"click list: its length cannot be read"};
        if (l2 < 0 || l2 > l2Pos - firstStreamByte)
            return Error{"click list: length " + std::to_string(l2) + " does not fit in the recording"};
        if (!file.Seek(l2Pos - l2) || !file.ReadBytes(l2, text)) return Error{"click list: cannot be read"};
        blocks.clickList = SplitLines(Text(text));
        blocks.firstTextByte = l2Pos - l2;
    }
    return blocks;
}

Result<AudioLocation> ReadAudioLocator(Stream& file, int64_t start, int64_t limit, int32_t originOffset) {
    AudioLocation where;
    if (start < 0 || start + format::kAudioLocatorSize > limit || limit > file.Size() ||
        !ReadInt32At(file, start, where.locator))
        return Error{"audio locator: cannot be read"};
    const int64_t v = where.locator;
    const int64_t afterLocator = start + format::kAudioLocatorSize;
    const int64_t minStream = format::kFirstRecordOffset;
    if (v == 0) {
        where.frameStreamStart = afterLocator;
    } else if (v > 0) {
        where.audioStart = afterLocator;
        where.frameStreamStart = start + (v - originOffset);
        if (where.frameStreamStart < afterLocator || where.frameStreamStart + minStream > limit)
            return Error{"audio locator: the frame stream it points to lies outside the recording"};
    } else {
        where.frameStreamStart = afterLocator;
        where.audioStart = start + (-v - originOffset);
        if (*where.audioStart < afterLocator + minStream || *where.audioStart >= limit)
            return Error{"audio locator: the audio track it points to lies outside the recording"};
    }
    if (where.frameStreamStart + minStream > limit) return Error{"frame stream: does not fit in the recording"};
    // Whichever part comes second ends at the limit; the first ends where the second begins.
    where.frameStreamLimit = v < 0 ? *where.audioStart : limit;
    where.audioLimit = v > 0 ? where.frameStreamStart : limit;
    return where;
}

Result<FrameStreamStart> ReadFrameStreamStart(Stream& file, int64_t frameStreamStart, int64_t limit) {
    if (frameStreamStart < 0 || frameStreamStart + format::kFirstRecordOffset > limit || limit > file.Size())
        return Error{"frame stream: its fixed blocks do not fit in the recording"};
    FrameStreamStart result;
    std::array<uint8_t, format::kStreamHeaderSize> header;
    std::array<uint8_t, format::kOverlayBlockSize> overlay;
    if (!ReadFixed(file, frameStreamStart, header) || !file.Skip(format::kStreamReservedSize) ||
        !file.Read(overlay.data(), overlay.size()))
        return Error{"frame stream: header cannot be read"};
    result.header = FrameStreamHeader::FromBytes(header);
    result.overlay = OverlayBlock::FromBytes(overlay);
    const FrameStreamHeader& h = result.header;
    if (h.width < 1 || h.height < 1 || h.width > format::kMaxFrameDimension ||
        h.height > format::kMaxFrameDimension || int64_t{h.width} * h.height > format::kMaxFramePixels)
        return Error{"frame stream header: frame size " + std::to_string(h.width) + " x " +
                     std::to_string(h.height) + " is not a sane picture size"};
    const int64_t recordBytes = limit - frameStreamStart - format::kFirstRecordOffset;
    // Every frame record holds at least its 4-byte end marker.
    if (h.frameCount < 1 || int64_t{h.frameCount} * 4 > recordBytes)
        return Error{"frame stream header: frame count " + std::to_string(h.frameCount) +
                     " does not fit in the frame stream"};
    if (h.frameInterval < 1 || h.frameInterval > format::kMaxFrameInterval)
        return Error{"frame stream header: frame interval " + std::to_string(h.frameInterval) +
                     " ms is outside 1 to 60000"};
    return result;
}

}  // namespace recplay
