// The frame record reader and the frame source over a recording state made here, so that
// every input reaches the records. The input begins with the state:
//   uint16 width, uint16 height (1 … 1024), uint16 frame count (1 … 4096, and no more than a
//   quarter of the record bytes, as opening a recording demands), flags (bit 0 cursor
//   recorded, bit 1 protected, bit 2 by password, bit 3 key frames parsed as index text),
//   picture coding kind (0 … 3), int32 key, byte n, n key frames (uint32 frame, uint32
//   offset; frame 0 at the first record is always the first), four uint16 seek targets;
// the rest is the frame records, after the frame stream's 160 fixed bytes. Key frames that
// do not rise or lie outside the frames or the stream are left out; parsed as text, they
// must pass the index parser or the input is dropped. The source then plays the frames,
// and seeks to each target and plays the next frame.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "container/formatconstants.h"
#include "container/keyframeindex.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzqt.h"
#include "platform/stream.h"
#include "video/framesource.h"
#include "video/recordingstate.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    recplay::fuzzing::StartQt(argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recplay;
    fuzzing::FuzzInput in(data, size);
    const int32_t width = 1 + in.U16() % 1024;
    const int32_t height = 1 + in.U16() % 1024;
    int32_t frameCount = 1 + in.U16() % 4096;
    const uint8_t flags = in.U8();
    const int32_t kind = in.U8() % 4;
    const int32_t key = in.I32();
    struct Entry {
        uint32_t frame, offset;
    };
    std::vector<Entry> entries(in.U8() % 16);
    for (Entry& e : entries) {
        e.frame = in.U32();
        e.offset = in.U32();
    }
    int32_t targets[4];
    for (int32_t& t : targets) t = in.U16();

    std::vector<uint8_t> bytes(format::kFirstRecordOffset, 0);
    const auto records = in.Rest();
    bytes.insert(bytes.end(), records.begin(), records.end());
    const auto streamBytes = static_cast<int64_t>(bytes.size());
    // Opening a recording holds every record to at least its 4-byte end marker.
    frameCount = static_cast<int32_t>(std::min<int64_t>(frameCount, int64_t(records.size()) / 4));
    if (frameCount < 1) return 0;

    RecordingState s;
    s.frameStreamStart = 0;
    s.frameStreamLimit = streamBytes;
    s.streamHeader.width = width;
    s.streamHeader.height = height;
    s.streamHeader.frameCount = frameCount;
    s.streamHeader.frameInterval = 100;
    s.streamHeader.cursorRecorded = flags & 1;
    s.playerSettings.Set(PlayerSettings::kPictureCodingKind, kind);
    if (flags & 2) {
        if (flags & 4) {
            s.protection.mode = ProtectionMode::Password;
            for (int i = 0; i < 4; ++i) s.protection.password[i] = static_cast<uint8_t>(key >> (8 * i));
        } else {
            s.protection.mode = ProtectionMode::KeyNumber;
            s.protection.keyNumber = key;
        }
    }
    if (flags & 8) {
        std::string text = "0\r\n" + std::to_string(format::kFirstRecordOffset) + "\r\n";
        for (const Entry& e : entries)
            text += std::to_string(static_cast<int32_t>(e.frame)) + "\r\n" + std::to_string(static_cast<int32_t>(e.offset)) + "\r\n";
        auto table = ParseKeyFrameIndex(text, frameCount, streamBytes);
        if (!table) return 0;
        s.keyFrameIndex = std::move(*table);
    } else {
        s.keyFrameIndex.push_back({0, format::kFirstRecordOffset});
        for (const Entry& e : entries) {
            const KeyFrame& last = s.keyFrameIndex.back();
            if (e.frame <= uint32_t(last.frame) || e.frame >= uint32_t(frameCount) || e.offset <= uint32_t(last.offset) ||
                e.offset >= streamBytes)
                continue;
            s.keyFrameIndex.push_back({int32_t(e.frame), int32_t(e.offset)});
        }
    }
    s.frameBitmap = QImage(width, height, QImage::Format_RGB32);
    s.frameBitmap.fill(Qt::black);

    MemoryStream stream{std::span<const uint8_t>(bytes)};
    FrameSource source(stream, s);
    const int32_t played = std::min(frameCount, 200);
    for (int32_t k = 0; k < played; ++k) {
        auto report = source.Next();
        if (!report) {
            FUZZ_CHECK(source.NextFrame() == k);
            break;
        }
        FUZZ_CHECK(report->tilesDrawn <= report->tiles);
        FUZZ_CHECK(source.NextFrame() == k + 1);
    }
    for (int32_t t : targets) {
        t %= frameCount + 1;
        const int32_t before = source.NextFrame();
        auto seek = source.SeekTo(t);
        FUZZ_CHECK(source.NextFrame() == (seek ? t : before));
        if (seek) (void)source.Next();
        FUZZ_CHECK(s.frameBitmap.width() == width && s.frameBitmap.height() == height);
    }
    return 0;
}
