// Copying recordings out of a player file, as recpack catalog and extract do: every
// recording of the input copied with its lock changed (its pictures' scrambled regions
// walked through the frame records) and moved to a new offset; a copy that succeeds has the
// recording's size and opens again as a player file of its own when the original opened.
// Input: a whole player file.

#include <cstdint>

#include "container/playerfile.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzqt.h"
#include "platform/stream.h"
#include "video/recordingopen.h"
#include "writer/recordingcopy.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    recplay::fuzzing::StartQt(argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recplay;
    constexpr int32_t kProgram = 64;
    MemoryStream stream{std::span<const uint8_t>(data, size)};
    auto layout = LocateRecordings(stream);
    if (!layout) return 0;
    const Protection from = MakeProtection(*layout, "fuzz");
    Protection to;
    to.mode = ProtectionMode::KeyNumber;
    to.keyNumber = 7;
    for (const CatalogEntry& entry : layout->catalog) {
        auto copy = CopyRecording(stream, entry, from, to, kProgram);
        if (!copy) continue;
        FUZZ_CHECK(copy->size() == static_cast<size_t>(entry.end - entry.start));
        std::vector<uint8_t> file(kProgram, 0x90);
        file.insert(file.end(), copy->begin(), copy->end());
        MemoryStream moved{std::span<const uint8_t>(file)};
        auto movedLayout = LocateRecordings(moved);
        FUZZ_CHECK(movedLayout.ok() && movedLayout->catalog.size() == 1);
        FUZZ_CHECK(
            OpenRecording(moved, movedLayout->catalog[0], MakeProtection(*movedLayout, "")).ok());
    }
    return 0;
}
