// The text and fixed blocks of a recording, each on its own. The first input byte picks the
// reader:
//   0  key-frame index: int32 frame count, int32 stream bytes, then the index text; the
//      parsed table is then searched for frames taken from the input's own numbers
//   1  click list: byte n, n int32 frame numbers to look up, then the list text
//   2  player settings block: 180 bytes (zero-filled when shorter)
//   3  overlay block: 80 bytes
//   4  frame stream header: 40 bytes

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "container/clicklist.h"
#include "container/keyframeindex.h"
#include "container/structures.h"
#include "fuzz/fuzzinput.h"

namespace {

using namespace recplay;
using fuzzing::FuzzInput;

// Views the bytes as text without copying, so the view lives only as long as the fuzz input; NUL
// and other control bytes reach the parsers unchanged.
std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Returns exactly N bytes. The array is zero-initialised and only the bytes the input still has
// are copied over it, so 100 remaining bytes for the 180-byte settings block leave its last 80
// bytes zero.
template <size_t N>
std::array<uint8_t, N> Block(FuzzInput& in) {
    std::array<uint8_t, N> b{};
    const auto bytes = in.Bytes(N);
    std::copy(bytes.begin(), bytes.end(), b.begin());
    return b;
}

// Checks the parsed table's shape: the first entry is frame 0 at kFirstRecordOffset, every frame
// lies in [0, frameCount) and every offset in [kFirstRecordOffset, streamBytes), and both rise
// strictly from entry to entry. streamBytes is a signed 32-bit number widened to 64 bits, so it
// can be negative.
void KeyFrameIndex(FuzzInput& in) {
    const int32_t frameCount = in.I32();
    const int64_t streamBytes = in.I32();
    const auto table = ParseKeyFrameIndex(AsText(in.Rest()), frameCount, streamBytes);
    if (!table) return;
    FUZZ_CHECK(!table->empty());
    FUZZ_CHECK(table->front().frame == 0 && table->front().offset == format::kFirstRecordOffset);
    for (size_t k = 0; k < table->size(); ++k) {
        const KeyFrame& key = (*table)[k];
        FUZZ_CHECK(key.frame >= 0 && key.frame < frameCount);
        FUZZ_CHECK(key.offset >= format::kFirstRecordOffset && key.offset < streamBytes);
        if (k > 0) FUZZ_CHECK(key.frame > (*table)[k - 1].frame && key.offset > (*table)[k - 1].offset);
    }
    // Probes below the first frame, at 0, the middle, the last frame, one past the end, and the
    // table's last key frame. The answer must be an index into the table, with a frame no later
    // than the probe and a next entry later than it: with key frames 0, 4, 8, probing 5 must give
    // index 1.
    for (const int32_t frame : {-1, 0, frameCount / 2, frameCount - 1, frameCount, table->back().frame}) {
        const size_t k = KeyFrameAtOrBefore(*table, frame);
        FUZZ_CHECK(k < table->size());
        if (frame >= 0) FUZZ_CHECK((*table)[k].frame <= frame);
        if (k + 1 < table->size()) FUZZ_CHECK((*table)[k + 1].frame > frame);
    }
}

// Takes up to 15 lookup frames (the byte modulo 16), then parses the rest. Parse yields a table
// for any text, and the checks require one mark per frame in strictly rising order, each found
// again by At, and any lookup hit to carry the asked frame.
void ClickList(FuzzInput& in) {
    std::vector<int32_t> frames(in.U8() % 16);
    for (int32_t& f : frames) f = in.I32();
    const ClickTable table = ClickTable::Parse(AsText(in.Rest()));
    const auto& marks = table.Marks();
    FUZZ_CHECK(table.EntryCount() >= 0);
    for (size_t i = 1; i < marks.size(); ++i) FUZZ_CHECK(marks[i - 1].frame < marks[i].frame);
    for (const ClickMarkEntry& m : marks) FUZZ_CHECK(table.At(m.frame) == &m);
    for (const int32_t f : frames) {
        const ClickMarkEntry* mark = table.At(f);
        if (mark) FUZZ_CHECK(mark->frame == f);
    }
}

// Normalising must leave the full-screen field at 0 or 1, give the same value when run a second
// time, and keep every other listed field as read. The title must fit the window title field less
// one byte and hold no NUL.
void Settings(FuzzInput& in) {
    PlayerSettings s;
    s.raw = Block<format::kPlayerSettingsSize>(in);
    const PlayerSettings before = s;
    s.NormaliseFullScreen();
    const int32_t fullScreen = s.Get(PlayerSettings::kFullScreen);
    FUZZ_CHECK(fullScreen == 0 || fullScreen == 1);
    s.NormaliseFullScreen();
    FUZZ_CHECK(s.Get(PlayerSettings::kFullScreen) == fullScreen);
    const std::string title = s.Title();
    FUZZ_CHECK(title.size() <= size_t{format::kWindowTitleSize} - 1);
    FUZZ_CHECK(title.find('\0') == std::string::npos);
    using O = PlayerSettings::Offset;
    // Full screen is left out of the comparison, being the one field normalisation may change.
    for (const O o : {O::kBackgroundColor, O::kMaximized, O::kStoredPosition, O::kStoredLeft, O::kStoredTop,
                      O::kBorder, O::kRepeatAtEnd, O::kFitToWindow, O::kCloseAtEnd, O::kShowFrameCounter,
                      O::kFullScreen, O::kPopupMenuAllowed, O::kControlWindowAllowed, O::kShowControlWindow,
                      O::kTitle, O::kPictureCodingKind, O::kAudioCodingKind, O::kClickListPresent,
                      O::kDrawClickMarks}) {
        if (o != O::kFullScreen) FUZZ_CHECK(s.Get(o) == before.Get(o));
    }
    // A default block takes the title that was read, so the title round trip does not depend on
    // the fuzzed bytes around it.
    PlayerSettings copy;
    copy.SetTitle(title);
    FUZZ_CHECK(copy.Title() == title);
}

// Text and font name must stay within their field sizes, whatever bytes fill the block.
void Overlay(FuzzInput& in) {
    const auto bytes = Block<format::kOverlayBlockSize>(in);
    const OverlayBlock o = OverlayBlock::FromBytes(bytes);
    FUZZ_CHECK(o.text.size() <= size_t{format::kOverlayTextSize});
    FUZZ_CHECK(o.fontName.size() <= size_t{format::kOverlayFaceSize});
    // What was read is written back and reads the same.
    const OverlayBlock again = OverlayBlock::FromBytes(o.ToBytes());
    FUZZ_CHECK(again.text == o.text && again.fontName == o.fontName);
    FUZZ_CHECK(again.x == o.x && again.y == o.y && again.fontSize == o.fontSize && again.color == o.color);
    FUZZ_CHECK(again.bold == o.bold && again.italic == o.italic && again.underline == o.underline &&
               again.strikeOut == o.strikeOut);
}

// HasCursor runs on the arbitrary header only to exercise it; its result is not used. The round
// trip must keep the five fields compared below.
void StreamHeader(FuzzInput& in) {
    const auto bytes = Block<format::kStreamHeaderSize>(in);
    const FrameStreamHeader h = FrameStreamHeader::FromBytes(bytes);
    (void)h.HasCursor();
    const FrameStreamHeader again = FrameStreamHeader::FromBytes(h.ToBytes());
    FUZZ_CHECK(again.width == h.width && again.height == h.height && again.frameCount == h.frameCount &&
               again.frameInterval == h.frameInterval && again.cursorRecorded == h.cursorRecorded);
}

}  // namespace

// Any first byte selects a reader by its remainder modulo 5, with remainder 4 falling to the
// stream header: 7 selects settings and 9 the stream header. An empty input reads the byte as 0
// and runs the key-frame index on all-zero numbers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    switch (in.U8() % 5) {
        case 0: KeyFrameIndex(in); break;
        case 1: ClickList(in); break;
        case 2: Settings(in); break;
        case 3: Overlay(in); break;
        default: StreamHeader(in); break;
    }
    return 0;
}
