// The end structures of a player file: locate the recordings (catalog or single), then for
// every recording its tail, text blocks, audio locator and frame stream start, each read on
// its own from the bounds the step before gave, and the whole opening as the player does it.

#include <cstdint>

#include "container/playerfile.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzqt.h"
#include "platform/stream.h"
#include "video/recordingopen.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    recplay::fuzzing::StartQt(argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recplay;
    MemoryStream stream{std::span<const uint8_t>(data, size)};
    auto layout = LocateRecordings(stream);
    if (!layout) return 0;
    FUZZ_CHECK(!layout->catalog.empty() && layout->catalog.size() <= size_t{format::kMaxCatalogEntries});
    for (const CatalogEntry& entry : layout->catalog) {
        FUZZ_CHECK(entry.start >= 0 && entry.end <= stream.Size() && entry.start < entry.end);
        (void)ProtectionFor(layout->catalogTrailer.keyNumber, layout->catalogTrailer.passwordHash);
        auto tail = ReadRecordingTail(stream, entry.start, entry.end);
        if (tail) {
            const int32_t fullScreen = tail->settings.Get(PlayerSettings::kFullScreen);
            FUZZ_CHECK(fullScreen == 0 || fullScreen == 1);
            auto blocks = ReadTextBlocks(stream, entry.start, entry.end, tail->settings);
            if (blocks) {
                FUZZ_CHECK(blocks->keyFrameIndex.size() <= size_t{format::kMaxTextBlockBytes});
                FUZZ_CHECK(blocks->clickList.size() <= size_t{format::kMaxTextBlockBytes});
                FUZZ_CHECK(blocks->firstTextByte >= entry.start + format::kAudioLocatorSize);
                auto audio = ReadAudioLocator(stream, entry.start, blocks->firstTextByte, tail->trailer.originOffset);
                if (audio) {
                    FUZZ_CHECK(audio->frameStreamStart >= entry.start + format::kAudioLocatorSize);
                    FUZZ_CHECK(audio->frameStreamLimit <= blocks->firstTextByte);
                    if (audio->audioStart) {
                        FUZZ_CHECK(*audio->audioStart >= entry.start + format::kAudioLocatorSize);
                        FUZZ_CHECK(audio->audioLimit <= blocks->firstTextByte);
                    }
                    auto start = ReadFrameStreamStart(stream, audio->frameStreamStart, audio->frameStreamLimit);
                    if (start) {
                        FUZZ_CHECK(start->header.width >= 1 && start->header.height >= 1);
                        FUZZ_CHECK(start->header.frameCount >= 1);
                    }
                }
            }
            // The audio locator and the frame stream start read from the raw bounds too, as
            // a reader that skipped the text blocks would.
            (void)ReadAudioLocator(stream, entry.start, entry.end, tail->trailer.originOffset);
        }
        (void)ReadFrameStreamStart(stream, entry.start + format::kAudioLocatorSize, entry.end);
        auto opened = OpenRecording(stream, entry, MakeProtection(*layout, "fuzz"));
        if (opened) {
            const RecordingState& s = opened->state;
            FUZZ_CHECK(!s.keyFrameIndex.empty() && s.keyFrameIndex.front().frame == 0);
            FUZZ_CHECK(s.frameBitmap.width() == s.streamHeader.width && s.frameBitmap.height() == s.streamHeader.height);
            FUZZ_CHECK(s.PictureCodingKind() >= 0 && s.PictureCodingKind() <= 3);
        }
    }
    return 0;
}
