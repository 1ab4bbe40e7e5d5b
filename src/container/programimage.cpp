#include "programimage.h"

#include <elf.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "platform/stream.h"

namespace recplay {

namespace {

// Headers of more than this many program segments are not read (the format allows 65535).
constexpr int kMaxSegments = 4096;

// Where the fields read here lie in the headers of one class (32 or 64 bits), from the
// system's own declarations of them.
struct ElfClass {
    bool wide;  // addresses and offsets take 8 bytes, else 4
    size_t headerSize, segmentsAt, sectionsAt, segmentSize, segmentCount, sectionSize, sectionCount;
    size_t segmentEntry, segmentOffset, segmentFileSize;
};

constexpr ElfClass kElf32{false,
                          sizeof(Elf32_Ehdr),
                          offsetof(Elf32_Ehdr, e_phoff),
                          offsetof(Elf32_Ehdr, e_shoff),
                          offsetof(Elf32_Ehdr, e_phentsize),
                          offsetof(Elf32_Ehdr, e_phnum),
                          offsetof(Elf32_Ehdr, e_shentsize),
                          offsetof(Elf32_Ehdr, e_shnum),
                          sizeof(Elf32_Phdr),
                          offsetof(Elf32_Phdr, p_offset),
                          offsetof(Elf32_Phdr, p_filesz)};
constexpr ElfClass kElf64{true,
                          sizeof(Elf64_Ehdr),
                          offsetof(Elf64_Ehdr, e_phoff),
                          offsetof(Elf64_Ehdr, e_shoff),
                          offsetof(Elf64_Ehdr, e_phentsize),
                          offsetof(Elf64_Ehdr, e_phnum),
                          offsetof(Elf64_Ehdr, e_shentsize),
                          offsetof(Elf64_Ehdr, e_shnum),
                          sizeof(Elf64_Phdr),
                          offsetof(Elf64_Phdr, p_offset),
                          offsetof(Elf64_Phdr, p_filesz)};

// An offset or size of the class's width.
uint64_t LoadWord(const ElfClass& elf, const uint8_t* p) {
    return elf.wide ? static_cast<uint64_t>(LoadInt64(p)) : static_cast<uint32_t>(LoadInt32(p));
}
uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(LoadInt16(p)); }

// An offset plus a length, held below 2^62 so that sums never overflow.
int64_t End(uint64_t offset, uint64_t length) {
    constexpr uint64_t kLimit = uint64_t{1} << 62;
    return static_cast<int64_t>(std::min(offset, kLimit) + std::min(length, kLimit));
}

}  // namespace

std::optional<int64_t> ElfImageEnd(Stream& stream) {
    std::array<uint8_t, sizeof(Elf64_Ehdr)> header{};
    const int64_t size = stream.Size();
    if (!stream.Seek(0) || size < static_cast<int64_t>(sizeof(Elf32_Ehdr)) ||
        !stream.Read(header.data(), static_cast<size_t>(std::min<int64_t>(header.size(), size))))
        return std::nullopt;
    if (std::memcmp(header.data(), ELFMAG, SELFMAG) != 0 || header[EI_DATA] != ELFDATA2LSB) return std::nullopt;
    if (header[EI_CLASS] != ELFCLASS32 && header[EI_CLASS] != ELFCLASS64) return std::nullopt;
    const ElfClass& elf = header[EI_CLASS] == ELFCLASS64 ? kElf64 : kElf32;
    if (size < static_cast<int64_t>(elf.headerSize)) return std::nullopt;
    // Where the program header table and the section header table lie.
    const uint64_t segmentsAt = LoadWord(elf, &header[elf.segmentsAt]);
    const uint64_t sectionsAt = LoadWord(elf, &header[elf.sectionsAt]);
    const uint16_t segmentSize = Load16(&header[elf.segmentSize]);
    const uint16_t segmentCount = Load16(&header[elf.segmentCount]);
    const uint16_t sectionSize = Load16(&header[elf.sectionSize]);
    const uint16_t sectionCount = Load16(&header[elf.sectionCount]);
    int64_t end = std::max<int64_t>(static_cast<int64_t>(elf.headerSize),
                                    sectionCount > 0 ? End(sectionsAt, uint64_t{sectionSize} * sectionCount) : 0);
    if (segmentCount > 0) {
        if (segmentSize < elf.segmentEntry || segmentCount > kMaxSegments) return std::nullopt;
        end = std::max(end, End(segmentsAt, uint64_t{segmentSize} * segmentCount));
        std::array<uint8_t, sizeof(Elf64_Phdr)> segment{};
        for (int i = 0; i < segmentCount; ++i) {
            const uint64_t at = segmentsAt + uint64_t{segmentSize} * static_cast<uint64_t>(i);
            // A table cut off with the file: the segments read so far count.
            if (at > static_cast<uint64_t>(size) || !stream.Seek(static_cast<int64_t>(at)) ||
                !stream.Read(segment.data(), elf.segmentEntry))
                break;
            const uint64_t offset = LoadWord(elf, &segment[elf.segmentOffset]);
            const uint64_t fileSize = LoadWord(elf, &segment[elf.segmentFileSize]);
            end = std::max(end, End(offset, fileSize));
        }
    }
    return end;
}

}  // namespace recplay
