// Feeds arbitrary bytes to the player file readers and the frame source, as the player
// would use them: locate, open every recording, play every frame, seek to a few targets; a
// file without recordings has its program image measured, as the player tells a cut player
// file from any other file.

#include <cstdint>

#include "container/playerfile.h"
#include "container/programimage.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzqt.h"
#include "platform/stream.h"
#include "video/framesource.h"
#include "video/recordingopen.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    recplay::fuzzing::StartQt(argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recplay;
    MemoryStream stream{std::span<const uint8_t>(data, size)};
    auto layout = LocateRecordings(stream);
    if (!layout) {
        if (const auto end = ElfImageEnd(stream)) FUZZ_CHECK(*end >= 52);
        return 0;
    }
    for (const CatalogEntry& entry : layout->catalog) {
        auto opened = OpenRecording(stream, entry, MakeProtection(*layout, "fuzz"));
        if (!opened) continue;
        RecordingState& s = opened->state;
        FrameSource source(stream, s);
        const int32_t frames = std::min(s.FrameCount(), 300);
        for (int32_t k = 0; k < frames && source.Next(); ++k) {
        }
        for (int32_t t : {frames - 1, frames / 2, 1, 0}) {
            if (t >= s.FrameCount()) continue;
            if (source.SeekTo(t)) (void)source.Next();
        }
    }
    return 0;
}
