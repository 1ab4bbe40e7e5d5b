#pragma once
// The writer of portable program images (runtimeformat.h): the runtime's archive, its parts
// compressed as zstd frames, and the image of launcher, parts and trailer. The build uses it
// (recplay-packruntime), and so do the tests, which make small runtimes of their own.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/result.h"

namespace recplay::portable {

// An archive written entry by entry. Paths must be plain relative paths; a folder must be
// given before what lies in it.
class ArchiveWriter {
public:
    void Folder(const std::string& path);
    void File(const std::string& path, std::span<const uint8_t> bytes, bool executable);
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    uint32_t Entries() const { return entries_; }

private:
    void Header(uint8_t kind, uint8_t flags, const std::string& path);
    std::vector<uint8_t> bytes_;
    uint32_t entries_ = 0;
};

// One part of a runtime: its archive bytes compressed as one zstd frame (with its checksum).
struct RuntimePart {
    std::vector<uint8_t> compressed;
    uint64_t archiveBytes = 0;
    uint32_t entries = 0;
};
// Throws std::runtime_error when zstd fails.
RuntimePart CompressPart(const ArchiveWriter& archive, int level);

// The program image: the launcher, the parts one after another and the runtime trailer,
// read back with the launcher's reader before it is returned.
Result<std::vector<uint8_t>> MakeProgramImage(std::span<const uint8_t> launcher,
                                              const std::vector<RuntimePart>& parts);

}  // namespace recplay::portable
