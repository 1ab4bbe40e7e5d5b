#pragma once
// The layout of a portable player file's program image: the launcher, the compressed runtime
// and the runtime trailer, then the recordings as in any player file. docs/format.md
// ("Portable player files") documents every field and limit.
//
//   launcher (static ELF) | runtime: zstd frames | runtime trailer (80 bytes) | recordings
//
// The runtime, once decompressed, is an archive: entries one after another, each
//   uint8 kind (1 folder, 2 file), uint8 flags (bit 0: executable file),
//   uint16 path length, the path (relative, '/' between names),
//   for a file: uint64 size, then its bytes.
// All numbers are little-endian.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace recplay::portable {

// The trailer's last 16 bytes: ten characters, then NULs.
inline constexpr std::string_view kTrailerSignature = "RPRUNTIME1";
inline constexpr size_t kSignatureFieldSize = 16;
inline constexpr size_t kTrailerSize = 80;
inline constexpr size_t kHashSize = 32;  // SHA-256 of the decompressed archive

// Limits a reader holds every runtime to.
inline constexpr uint64_t kMaxUnpackedSize = uint64_t{1} << 30;  // 1 GiB
inline constexpr uint32_t kMaxEntries = 10000;
inline constexpr size_t kMaxPathLength = 255;
// zstd frames may use windows of up to 2^27 bytes (level 22 uses exactly that).
inline constexpr int kMaxWindowLog = 27;

// Archive entry kinds and flags.
inline constexpr uint8_t kEntryFolder = 1;
inline constexpr uint8_t kEntryFile = 2;
inline constexpr uint8_t kFlagExecutable = 1;
// kind, flags, path length; a file's size follows its path.
inline constexpr size_t kEntryHeaderSize = 4;
inline constexpr size_t kFileSizeFieldSize = 8;

// The files of an unpacked runtime that the launcher runs: the bundled dynamic loader with
// the library folder, and the player program.
inline constexpr std::string_view kLoaderPath = "lib/ld-linux-x86-64.so.2";
inline constexpr std::string_view kLibraryFolder = "lib";
inline constexpr std::string_view kPlayerPath = "bin/recplay";
inline constexpr std::string_view kFontConfigPath = "etc/fonts/fonts.conf";
// One line per bundled file that comes from a package: "FILE PACKAGE LICENCE-FILE".
inline constexpr std::string_view kLicenceIndexPath = "licenses/index.txt";

// How the launcher starts the player from the runtime folder:
//   recplay --portable-start RUNTIME_FOLDER PLAYER_FILE [WORD...]
// PLAYER_FILE holds the recordings; the words are the player file's own command line.
inline constexpr std::string_view kPortableStartOption = "--portable-start";

// Where the runtime lies and what it must unpack to.
struct RuntimeTrailer {
    uint64_t runtimeOffset = 0;   // the first byte of the compressed runtime (the launcher's size)
    uint64_t compressedSize = 0;  // the zstd frames, up to the trailer
    uint64_t unpackedSize = 0;    // the archive's bytes
    uint32_t entryCount = 0;      // the archive's entries
    std::array<uint8_t, kHashSize> hash{};  // SHA-256 of the archive's bytes

    std::array<uint8_t, kTrailerSize> ToBytes() const;
    static RuntimeTrailer FromBytes(std::span<const uint8_t, kTrailerSize> bytes);
    static bool HasSignature(std::span<const uint8_t, kTrailerSize> bytes);
};

inline void PutLittleEndian(uint8_t* at, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint64_t GetLittleEndian(const uint8_t* at, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= uint64_t{at[i]} << (8 * i);
    return value;
}

inline std::array<uint8_t, kTrailerSize> RuntimeTrailer::ToBytes() const {
    std::array<uint8_t, kTrailerSize> bytes{};
    PutLittleEndian(&bytes[0], runtimeOffset, 8);
    PutLittleEndian(&bytes[8], compressedSize, 8);
    PutLittleEndian(&bytes[16], unpackedSize, 8);
    PutLittleEndian(&bytes[24], entryCount, 4);
    std::memcpy(&bytes[32], hash.data(), kHashSize);
    std::memcpy(&bytes[kTrailerSize - kSignatureFieldSize], kTrailerSignature.data(),
                kTrailerSignature.size());
    return bytes;
}

inline RuntimeTrailer RuntimeTrailer::FromBytes(std::span<const uint8_t, kTrailerSize> bytes) {
    RuntimeTrailer t;
    t.runtimeOffset = GetLittleEndian(&bytes[0], 8);
    t.compressedSize = GetLittleEndian(&bytes[8], 8);
    t.unpackedSize = GetLittleEndian(&bytes[16], 8);
    t.entryCount = static_cast<uint32_t>(GetLittleEndian(&bytes[24], 4));
    std::memcpy(t.hash.data(), &bytes[32], kHashSize);
    return t;
}

inline bool RuntimeTrailer::HasSignature(std::span<const uint8_t, kTrailerSize> bytes) {
    std::array<uint8_t, kSignatureFieldSize> expected{};
    std::memcpy(expected.data(), kTrailerSignature.data(), kTrailerSignature.size());
    return std::memcmp(&bytes[kTrailerSize - kSignatureFieldSize], expected.data(),
                       kSignatureFieldSize) == 0 &&
           GetLittleEndian(&bytes[28], 4) == 0;
}

}  // namespace recplay::portable
