// The player program is sent to other Linux systems inside player files: it may need only
// shared libraries whose names and interfaces stay the same from release to release of the
// distributions. The libraries it needs are read from its dynamic section.

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Elf32 {
    using Ehdr = Elf32_Ehdr;
    using Shdr = Elf32_Shdr;
    using Dyn = Elf32_Dyn;
};
struct Elf64 {
    using Ehdr = Elf64_Ehdr;
    using Shdr = Elf64_Shdr;
    using Dyn = Elf64_Dyn;
};

template <class T>
T Read(const std::vector<char>& file, uint64_t at) {
    if (at > file.size() || file.size() - at < sizeof(T))
        throw std::runtime_error("ELF structure past the end of the file");
    T value;
    std::memcpy(&value, file.data() + at, sizeof(T));
    return value;
}

// The DT_NEEDED names of the file's dynamic section, in order.
template <class E>
std::vector<std::string> NeededOf(const std::vector<char>& file) {
    const auto header = Read<typename E::Ehdr>(file, 0);
    if (header.e_shentsize != sizeof(typename E::Shdr))
        throw std::runtime_error("unexpected section header size");
    auto section = [&](uint64_t i) {
        if (i >= header.e_shnum) throw std::runtime_error("section index out of range");
        return Read<typename E::Shdr>(file, header.e_shoff + i * sizeof(typename E::Shdr));
    };
    std::vector<std::string> needed;
    bool found = false;
    for (uint64_t i = 0; i < header.e_shnum; ++i) {
        const auto dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC) continue;
        found = true;
        const auto strings = section(dynamic.sh_link);
        for (uint64_t at = 0; at + sizeof(typename E::Dyn) <= dynamic.sh_size;
             at += sizeof(typename E::Dyn)) {
            const auto entry = Read<typename E::Dyn>(file, dynamic.sh_offset + at);
            if (entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED) continue;
            if (entry.d_un.d_val >= strings.sh_size)
                throw std::runtime_error("library name outside the string table");
            const uint64_t start = strings.sh_offset + entry.d_un.d_val;
            const uint64_t end = strings.sh_offset + strings.sh_size;
            if (end > file.size()) throw std::runtime_error("string table past the end");
            const auto zero = std::find(file.begin() + start, file.begin() + end, '\0');
            if (zero == file.begin() + end) throw std::runtime_error("unterminated library name");
            needed.emplace_back(file.begin() + start, zero);
        }
    }
    if (!found) throw std::runtime_error("no dynamic section");
    return needed;
}

std::vector<std::string> NeededLibraries(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        throw std::runtime_error(std::string(path) + " is not an ELF file");
    if (file[EI_DATA] != ELFDATA2LSB) throw std::runtime_error("not a little-endian ELF file");
    switch (file[EI_CLASS]) {
        case ELFCLASS64:
            return NeededOf<Elf64>(file);
        case ELFCLASS32:
            return NeededOf<Elf32>(file);
        default:
            throw std::runtime_error("unknown ELF class");
    }
}

// What the player may need, by the exact names its dynamic section holds. Each of these keeps
// its name (and so its interface) across the releases of the distributions:
const std::set<std::string> kStableLibraries = {
    // the C library, its maths part and the dynamic loader
    "libc.so.6",
    "libm.so.6",
    "ld-linux-x86-64.so.2",
    "ld-linux-aarch64.so.1",
    // the C++ library and the compiler's support library
    "libstdc++.so.6",
    "libgcc_s.so.1",
    // Qt 6: only the three modules the player uses; Qt brings its own dependencies
    "libQt6Core.so.6",
    "libQt6Gui.so.6",
    "libQt6Widgets.so.6",
    // SDL 2 (sound output), TurboJPEG, libdeflate, libmpg123 (Layer III sound)
    "libSDL2-2.0.so.0",
    "libturbojpeg.so.0",
    "libdeflate.so.0",
    "libmpg123.so.0",
    // SoundTouch (sound at other speeds, its pitch kept): its C++ interface has kept the
    // soname libSoundTouch.so.1 since version 2.0 (2017), in Debian, Ubuntu and Fedora alike
    "libSoundTouch.so.1",
};

// A sanitizer build's player also needs its sanitizer's run-time library.
bool SanitizerRuntime(const std::string& name) {
    const std::string sanitize = RECPLAY_SANITIZE;
    auto is = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    if (sanitize == "address") return is("libasan.so.") || is("libubsan.so.");
    if (sanitize == "thread") return is("libtsan.so.");
    return false;
}

TEST(PlayerLibraries, ThePlayerNeedsOnlyLibrariesWhoseNamesStay) {
    const std::vector<std::string> needed = NeededLibraries(RECPLAY_BINARY);
    for (const std::string& name : needed) {
        EXPECT_TRUE(kStableLibraries.contains(name) || SanitizerRuntime(name))
            << RECPLAY_BINARY << " needs " << name
            << ", which is not among the libraries a player file may rely on"
            << (name.rfind("libav", 0) == 0 || name.rfind("libsw", 0) == 0
                    ? " (FFmpeg's libraries are loaded at run time, never linked)"
                    : "");
    }
    // Read for real: the player runs on the C library, its window on Qt, its Layer III sound
    // on libmpg123.
    const std::set<std::string> got(needed.begin(), needed.end());
    for (const char* expected : {"libc.so.6", "libQt6Widgets.so.6", "libmpg123.so.0"})
        EXPECT_TRUE(got.contains(expected)) << "the player does not list " << expected;
}

}  // namespace
