#include "capture/recordingjournal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "writer/byteappend.h"

namespace recplay {

namespace {

constexpr char kSignature[] = "RPJOURNAL1";
constexpr int kSignatureSize = 12;
constexpr int32_t kVersion = 1;
// No entry a recorder writes is near this: a Layer III frame is under 2 KiB.
constexpr int32_t kLargestEntry = 1 << 16;
constexpr int kLargestClickKind = 8;
// File offsets are int32: a player file is at most 2 GiB - 1 bytes.
constexpr int64_t kLargestPlayerFile = INT32_MAX;

void AppendInt64(std::vector<uint8_t>& out, int64_t value) {
    AppendInt32(out, static_cast<int32_t>(value & 0xffffffff));
    AppendInt32(out, static_cast<int32_t>(value >> 32));
}

bool ReadInt64(Stream& in, int64_t& value) {
    int32_t low = 0, high = 0;
    if (!in.ReadInt32(low) || !in.ReadInt32(high)) return false;
    value = (int64_t{high} << 32) | static_cast<uint32_t>(low);
    return true;
}

std::vector<uint8_t> Entry(int32_t kind, std::span<const uint8_t> payload) {
    std::vector<uint8_t> out;
    out.reserve(8 + payload.size());
    AppendInt32(out, kind);
    AppendInt32(out, static_cast<int32_t>(payload.size()));
    AppendBytes(out, payload);
    return out;
}

Error NotAJournal(const std::string& why) {
    return Damaged(Structure::None, "not a recorder's journal: " + why);
}

bool IsLayer3Rate(int32_t rate) {
    for (int32_t r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (rate == r) return true;
    return false;
}

}  // namespace

std::vector<uint8_t> JournalHeaderBytes(const JournalHeader& h) {
    std::vector<uint8_t> out(kSignatureSize, 0);
    std::memcpy(out.data(), kSignature, sizeof kSignature - 1);
    AppendInt32(out, kVersion);
    AppendInt64(out, h.recordingStart);
    for (int32_t v : {h.width, h.height, h.frameInterval, h.cursorRecorded, h.keyNumber,
                      h.passwordHash, h.soundRate, h.soundChannels, h.soundBitRate})
        AppendInt32(out, v);
    AppendInt64(out, h.recordsEnd);
    AppendInt32(out, h.framesDone);
    AppendBytes(out, h.settings);
    return out;
}

std::vector<uint8_t> JournalSoundEntry(std::span<const uint8_t> layer3Frame) {
    return Entry(kJournalSoundFrame, layer3Frame);
}

std::vector<uint8_t> JournalClickEntry(const ClickMark& click) {
    std::vector<uint8_t> payload;
    AppendInt32(payload, click.frame);
    AppendInt32(payload, click.x);
    AppendInt32(payload, click.y);
    const size_t kind = std::min<size_t>(click.kind.size(), kLargestClickKind);
    payload.insert(payload.end(), click.kind.begin(), click.kind.begin() + static_cast<long>(kind));
    return Entry(kJournalClick, payload);
}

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
    for (int32_t* v : {&h.width, &h.height, &h.frameInterval, &h.cursorRecorded, &h.keyNumber,
                       &h.passwordHash, &h.soundRate, &h.soundChannels, &h.soundBitRate})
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
    if (h.soundRate != 0 &&
        (!IsLayer3Rate(h.soundRate) || h.soundChannels < 1 || h.soundChannels > 2 ||
         h.soundBitRate < 8000 || h.soundBitRate > 320000))
        return NotAJournal("the sound's format is not one a recorder writes");
    if (h.recordsEnd < 0 || h.recordsEnd > kLargestPlayerFile || h.framesDone < 0)
        return NotAJournal("the finish mark is impossible");

    for (;;) {
        int32_t kind = 0, length = 0;
        const int64_t at = in.Position();
        if (!in.ReadInt32(kind) || !in.ReadInt32(length) || length < 0 ||
            length > kLargestEntry || length > in.Remaining())
            break;
        if (kind == kJournalSoundFrame && h.soundRate != 0 && length > 0) {
            journal.soundFrames.push_back({at + 8, length});
            in.Skip(length);
        } else if (kind == kJournalClick && length >= 12 && length <= 12 + kLargestClickKind) {
            ClickMark click;
            std::vector<uint8_t> kindBytes;
            if (!in.ReadInt32(click.frame) || !in.ReadInt32(click.x) || !in.ReadInt32(click.y) ||
                !in.ReadBytes(length - 12, kindBytes))
                break;
            click.kind.assign(kindBytes.begin(), kindBytes.end());
            if (click.frame >= 0) journal.clicks.push_back(click);
        } else {
            in.Skip(length);
        }
    }
    return journal;
}

}  // namespace recplay
