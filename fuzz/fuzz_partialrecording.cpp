// The reader of what a killed recorder leaves (recpack repair): a partial file and its
// journal, walked as ScanPartialRecording walks them. The input: uint32 n, then n bytes of
// the partial file (fewer when the input ends first), then the journal's bytes. What the
// scan finds must lie inside the bytes it was given.

#include <cstdint>

#include "capture/partialcompletion.h"
#include "fuzz/fuzzinput.h"
#include "fuzz/fuzzqt.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    recplay::fuzzing::StartQt(argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recplay;
    fuzzing::FuzzInput in(data, size);
    const auto partialBytes = in.Bytes(in.U32());
    const auto journalBytes = in.Rest();
    MemoryStream partial(partialBytes), journal(journalBytes);
    Result<PartialContents> c = ScanPartialRecording(partial, journal);
    if (!c) return 0;
    FUZZ_CHECK(c->frames >= 1);
    FUZZ_CHECK(c->recordsEnd > c->frameStreamStart && c->recordsEnd <= partial.Size());
    FUZZ_CHECK(!c->keyFrames.empty() && c->keyFrames[0].frame == 0);
    for (size_t i = 1; i < c->keyFrames.size(); ++i)
        FUZZ_CHECK(c->keyFrames[i].frame > c->keyFrames[i - 1].frame &&
                   c->keyFrames[i].frame < c->frames);
    for (const auto& f : c->soundFrames) {
        FUZZ_CHECK(f.entry < c->journal.sound.size());
        const auto& e = c->journal.sound[f.entry];
        FUZZ_CHECK(f.at >= e.dataOffset && f.size > 0 && f.at + f.size <= e.dataOffset + e.size);
        FUZZ_CHECK(e.dataOffset + e.size <= journal.Size());
    }
    return 0;
}
