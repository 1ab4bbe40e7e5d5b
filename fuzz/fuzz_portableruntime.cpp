// The launcher's reader of portable player files: the runtime trailer found from the
// recordings' end structures, the zstd-compressed runtime and its archive. The first input
// byte picks what is read:
//   0  the rest is a whole player file: the runtime is located and unpacked into a sink that
//      keeps nothing (trailers that ask for more than 64 MB are not unpacked, to keep each run
//      short; the reader holds every runtime to 1 GiB)
//   1  uint32 archive size, uint16 entry count, then archive bytes fed to the archive parser
//      in pieces of the input's next byte + 1
// Properties: every path handed to the sink is a plain relative path; no file gets more
// bytes than its entry gives; what the reader accepts adds up to the trailer's size.

#include <cstdint>

#include "fuzz/fuzzinput.h"
#include "portable/runtimereader.h"

namespace {

using namespace recplay;
using namespace recplay::portable;
using fuzzing::FuzzInput;

class CheckingSink : public ArchiveSink {
public:
    uint64_t bytes = 0;
    Result<void> Folder(const std::string& path) override {
        FUZZ_CHECK(IsPlainRelativePath(path));
        return {};
    }
    Result<void> BeginFile(const std::string& path, bool, uint64_t size) override {
        FUZZ_CHECK(IsPlainRelativePath(path));
        left_ = size;
        return {};
    }
    Result<void> FileData(std::span<const uint8_t> data) override {
        FUZZ_CHECK(data.size() <= left_);
        left_ -= data.size();
        bytes += data.size();
        return {};
    }
    Result<void> EndFile() override {
        FUZZ_CHECK(left_ == 0);
        return {};
    }

private:
    uint64_t left_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.U8();
    CheckingSink sink;
    if (mode % 2 == 0) {
        const auto file = in.Rest();
        MemorySource source(file);
        const auto trailer = LocateRuntime(source);
        if (!trailer || trailer->unpackedSize > (uint64_t{64} << 20)) return 0;
        const auto unpacked = UnpackRuntime(source, *trailer, sink);
        if (unpacked) FUZZ_CHECK(sink.bytes <= trailer->unpackedSize);
        return 0;
    }
    const uint32_t archiveSize = in.U32();
    const uint16_t entries = in.U16();
    const size_t piece = size_t{in.U8()} + 1;
    ArchiveParser parser(sink, archiveSize, entries);
    bool ok = true;
    while (ok && in.Remaining() > 0) ok = static_cast<bool>(parser.Feed(in.Bytes(piece)));
    if (ok && parser.Finish()) FUZZ_CHECK(sink.bytes <= archiveSize);
    return 0;
}
