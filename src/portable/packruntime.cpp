// The build's maker of portable program images (not installed):
//
//   recplay-packruntime part LIST OUT LEVEL
//       writes the archive entries LIST names as one zstd frame at LEVEL (1 … 22) to OUT, and
//       OUT.count with the archive's bytes and entries. Each line of LIST is a folder to make
//       ("lib/") or a file: its path in the runtime, a tab, the file to copy (links followed;
//       executable when the file is); lines starting with '#' are left out.
//   recplay-packruntime image LAUNCHER OUT PART...
//       writes LAUNCHER, the parts and the runtime trailer to OUT (mode 0755), after reading
//       the whole runtime back with the launcher's own reader.
//
// The runtime is made of parts so that the large, rarely changing part (the libraries) is
// compressed again only when it changes, not each time the player program does.

#include <nettle/sha2.h>
#include <sys/stat.h>
#include <zstd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "portable/runtimereader.h"

namespace {

using namespace recplay::portable;
using recplay::Result;

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes whole or not at all: a temporary file renamed over path.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, mode_t mode) {
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    return chmod(temporary.c_str(), mode) == 0 && std::rename(temporary.c_str(), path.c_str()) == 0;
}

void PutEntryHeader(std::vector<uint8_t>& archive, uint8_t kind, uint8_t flags, const std::string& path) {
    const size_t at = archive.size();
    archive.resize(at + kEntryHeaderSize);
    archive[at] = kind;
    archive[at + 1] = flags;
    PutLittleEndian(&archive[at + 2], path.size(), 2);
    archive.insert(archive.end(), path.begin(), path.end());
}

int MakePart(const std::string& listPath, const std::string& outPath, int level) {
    std::ifstream list(listPath);
    if (!list) {
        std::cerr << listPath << ": cannot be read\n";
        return 1;
    }
    std::vector<uint8_t> archive;
    uint32_t entries = 0;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            const std::string folder = line.substr(0, line.size() - (line.back() == '/' ? 1 : 0));
            if (!IsPlainRelativePath(folder)) {
                std::cerr << listPath << ": not a plain relative folder: " << line << "\n";
                return 1;
            }
            PutEntryHeader(archive, kEntryFolder, 0, folder);
        } else {
            const std::string path = line.substr(0, tab), source = line.substr(tab + 1);
            std::vector<uint8_t> bytes;
            struct stat st {};
            if (!IsPlainRelativePath(path) || stat(source.c_str(), &st) != 0 || !ReadFile(source, bytes)) {
                std::cerr << listPath << ": cannot take " << path << " from " << source << "\n";
                return 1;
            }
            PutEntryHeader(archive, kEntryFile, (st.st_mode & 0111) ? kFlagExecutable : 0, path);
            const size_t at = archive.size();
            archive.resize(at + kFileSizeFieldSize);
            PutLittleEndian(&archive[at], bytes.size(), kFileSizeFieldSize);
            archive.insert(archive.end(), bytes.begin(), bytes.end());
        }
        ++entries;
    }

    const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, kMaxWindowLog);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_nbWorkers, 2);  // ignored where unsupported
    std::vector<uint8_t> compressed(ZSTD_compressBound(archive.size()));
    const size_t size =
        ZSTD_compress2(context.get(), compressed.data(), compressed.size(), archive.data(), archive.size());
    if (ZSTD_isError(size)) {
        std::cerr << "compression failed: " << ZSTD_getErrorName(size) << "\n";
        return 1;
    }
    compressed.resize(size);
    const std::string count = std::to_string(archive.size()) + " " + std::to_string(entries) + "\n";
    if (!WriteFile(outPath, compressed, 0644) ||
        !WriteFile(outPath + ".count", std::vector<uint8_t>(count.begin(), count.end()), 0644)) {
        std::cerr << outPath << ": cannot be written\n";
        return 1;
    }
    return 0;
}

// Counts what the reader hands over, keeping nothing.
class CountingSink : public ArchiveSink {
public:
    Result<void> Folder(const std::string&) override { return {}; }
    Result<void> BeginFile(const std::string&, bool, uint64_t) override { return {}; }
    Result<void> FileData(std::span<const uint8_t>) override { return {}; }
    Result<void> EndFile() override { return {}; }
};

int MakeImage(const std::string& launcherPath, const std::string& outPath, const std::vector<std::string>& parts) {
    std::vector<uint8_t> image;
    if (!ReadFile(launcherPath, image) || image.empty()) {
        std::cerr << launcherPath << ": cannot be read\n";
        return 1;
    }
    RuntimeTrailer trailer;
    trailer.runtimeOffset = image.size();
    sha256_ctx hash;
    sha256_init(&hash);
    for (const std::string& part : parts) {
        std::vector<uint8_t> compressed, count;
        if (!ReadFile(part, compressed) || !ReadFile(part + ".count", count)) {
            std::cerr << part << ": cannot be read\n";
            return 1;
        }
        uint64_t bytes = 0;
        uint32_t entries = 0;
        std::istringstream(std::string(count.begin(), count.end())) >> bytes >> entries;
        const unsigned long long size = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
        if (size != bytes) {
            std::cerr << part << ": its size does not match " << part << ".count\n";
            return 1;
        }
        std::vector<uint8_t> archive(bytes);
        const size_t got = ZSTD_decompress(archive.data(), archive.size(), compressed.data(), compressed.size());
        if (ZSTD_isError(got) || got != bytes) {
            std::cerr << part << ": cannot be decompressed\n";
            return 1;
        }
        sha256_update(&hash, archive.size(), archive.data());
        trailer.unpackedSize += bytes;
        trailer.entryCount += entries;
        image.insert(image.end(), compressed.begin(), compressed.end());
    }
    sha256_digest(&hash, trailer.hash.size(), trailer.hash.data());
    trailer.compressedSize = image.size() - trailer.runtimeOffset;
    const auto bytes = trailer.ToBytes();
    image.insert(image.end(), bytes.begin(), bytes.end());

    // Read back as the launcher will.
    MemorySource source(image);
    CountingSink sink;
    if (auto read = UnpackRuntime(source, trailer, sink); !read) {
        std::cerr << outPath << ": the runtime does not read back: " << read.error().Text() << "\n";
        return 1;
    }
    if (!WriteFile(outPath, image, 0755)) {
        std::cerr << outPath << ": cannot be written\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "part") return MakePart(args[1], args[2], std::stoi(args[3]));
    if (args.size() >= 4 && args[0] == "image")
        return MakeImage(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    std::cerr << "usage: recplay-packruntime part LIST OUT LEVEL\n"
                 "       recplay-packruntime image LAUNCHER OUT PART...\n";
    return 2;
}
