#include "programimage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/stream.h"

namespace recplay {

namespace {

// Headers of more than this many program segments are not read (the format allows 65535).
constexpr int kMaxSegments = 4096;

uint64_t Load64(const uint8_t* p) {
    return static_cast<uint64_t>(static_cast<uint32_t>(LoadInt32(p))) |
           (static_cast<uint64_t>(static_cast<uint32_t>(LoadInt32(p + 4))) << 32);
}
uint32_t Load32(const uint8_t* p) { return static_cast<uint32_t>(LoadInt32(p)); }
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(LoadInt16(p)); }

// An offset plus a length, held below 2^62 so that sums never overflow.
int64_t End(uint64_t offset, uint64_t length) {
    constexpr uint64_t kLimit = uint64_t{1} << 62;
    return static_cast<int64_t>(std::min(offset, kLimit) + std::min(length, kLimit));
}

}  // namespace

std::optional<int64_t> ProgramImageEnd(Stream& stream) {
    std::array<uint8_t, 64> header{};
    if (!stream.Seek(0) || stream.Size() < 52 || !stream.Read(header.data(), std::min<size_t>(64, stream.Size())))
        return std::nullopt;
    if (std::memcmp(header.data(), "\x7f" "ELF", 4) != 0 || header[5] != 1) return std::nullopt;  // little-endian
    const bool wide = header[4] == 2;
    if (!wide && header[4] != 1) return std::nullopt;
    if (wide && stream.Size() < 64) return std::nullopt;
    // Where the program header table and the section header table lie.
    const uint64_t segmentsAt = wide ? Load64(&header[32]) : Load32(&header[28]);
    const uint64_t sectionsAt = wide ? Load64(&header[40]) : Load32(&header[32]);
    const uint16_t segmentSize = Load16(&header[wide ? 54 : 42]);
    const uint16_t segmentCount = Load16(&header[wide ? 56 : 44]);
    const uint16_t sectionSize = Load16(&header[wide ? 58 : 46]);
    const uint16_t sectionCount = Load16(&header[wide ? 60 : 48]);
    int64_t end = std::max<int64_t>(wide ? 64 : 52, sectionCount > 0 ? End(sectionsAt, uint64_t{sectionSize} * sectionCount) : 0);
    const size_t entry = wide ? 56 : 32;
    if (segmentCount > 0) {
        if (segmentSize < entry || segmentCount > kMaxSegments) return std::nullopt;
        end = std::max(end, End(segmentsAt, uint64_t{segmentSize} * segmentCount));
        std::array<uint8_t, 56> segment{};
        for (int i = 0; i < segmentCount; ++i) {
            const uint64_t at = segmentsAt + uint64_t{segmentSize} * static_cast<uint64_t>(i);
            // A table cut off with the file: the segments read so far count.
            if (at > static_cast<uint64_t>(stream.Size()) || !stream.Seek(static_cast<int64_t>(at)) ||
                !stream.Read(segment.data(), entry))
                break;
            const uint64_t offset = wide ? Load64(&segment[8]) : Load32(&segment[4]);
            const uint64_t fileSize = wide ? Load64(&segment[32]) : Load32(&segment[16]);
            end = std::max(end, End(offset, fileSize));
        }
    }
    return end;
}

}  // namespace recplay
