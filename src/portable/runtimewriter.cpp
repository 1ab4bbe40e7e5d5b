/*
 * Builds runtime archives as flat runs of entries (header, path and, for files, a size field and
 * the contents), compresses each archive as one zstd frame, and lays out a program image of
 * launcher, parts and trailer. MakeProgramImage decompresses every part again to hash the archive
 * bytes and to sum sizes and entry counts into the trailer. It then reads the finished image back
 * with RuntimeTrailerEndingAt and UnpackRuntime, so an image is only returned once the reader
 * accepts it.
 */
#include "portable/runtimewriter.h"

#include <nettle/sha2.h>
#include <zstd.h>

#include <memory>
#include <stdexcept>

#include "portable/runtimereader.h"

namespace recplay::portable {

void ArchiveWriter::Header(uint8_t kind, uint8_t flags, const std::string& path) {
    const size_t at = bytes_.size();
    // The header holds the kind, then the flags, then the path length as two little-endian bytes;
    // the path follows the header.
    bytes_.resize(at + kEntryHeaderSize);
    bytes_[at] = kind;
    bytes_[at + 1] = flags;
    PutLittleEndian(&bytes_[at + 2], path.size(), 2);
    bytes_.insert(bytes_.end(), path.begin(), path.end());
    // Folders and files both count, matching the entry count the reader checks.
    ++entries_;
}

void ArchiveWriter::Folder(const std::string& path) { Header(kEntryFolder, 0, path); }

void ArchiveWriter::File(const std::string& path, std::span<const uint8_t> bytes, bool executable) {
    Header(kEntryFile, executable ? kFlagExecutable : 0, path);
    const size_t at = bytes_.size();
    // After the header and path come the file's size field and then its bytes.
    bytes_.resize(at + kFileSizeFieldSize);
    PutLittleEndian(&bytes_[at], bytes.size(), kFileSizeFieldSize);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

RuntimePart CompressPart(const ArchiveWriter& archive, int level) {
    const std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!context) throw std::runtime_error("no zstd compressor could be made");
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_windowLog, kMaxWindowLog);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_enableLongDistanceMatching, 1);
    // Each frame carries a content checksum, which ZSTD_decompress checks on read-back.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_nbWorkers, 2);  // ignored where unsupported
    RuntimePart part;
    const std::vector<uint8_t>& bytes = archive.Bytes();
    // The worst-case bound lets one ZSTD_compress2 call fit; the vector is then shrunk to the real
    // size.
    part.compressed.resize(ZSTD_compressBound(bytes.size()));
    const size_t size =
        ZSTD_compress2(context.get(), part.compressed.data(), part.compressed.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(size)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(size));
    part.compressed.resize(size);
    part.archiveBytes = bytes.size();
    part.entries = archive.Entries();
    return part;
}

namespace {

// Keeps nothing: for reading a runtime back.
class DiscardingSink : public ArchiveSink {
public:
    Result<void> Folder(const std::string&) override { return {}; }
    Result<void> BeginFile(const std::string&, bool, uint64_t) override { return {}; }
    Result<void> FileData(std::span<const uint8_t>) override { return {}; }
    Result<void> EndFile() override { return {}; }
};

}  // namespace

Result<std::vector<uint8_t>> MakeProgramImage(std::span<const uint8_t> launcher,
                                              const std::vector<RuntimePart>& parts) {
    std::vector<uint8_t> image(launcher.begin(), launcher.end());
    RuntimeTrailer trailer;
    // The parts start right after the launcher.
    trailer.runtimeOffset = image.size();
    sha256_ctx hash;
    sha256_init(&hash);
    for (const RuntimePart& part : parts) {
        std::vector<uint8_t> archive(part.archiveBytes);
        const size_t got =
            ZSTD_decompress(archive.data(), archive.size(), part.compressed.data(), part.compressed.size());
        if (ZSTD_isError(got) || got != part.archiveBytes)
            return Damaged(Structure::Runtime, "a part does not decompress to its archive");
        // The hash covers the uncompressed archives in part order, not the compressed frames.
        sha256_update(&hash, archive.size(), archive.data());
        trailer.unpackedSize += part.archiveBytes;
        trailer.entryCount += part.entries;
        image.insert(image.end(), part.compressed.begin(), part.compressed.end());
    }
    sha256_digest(&hash, trailer.hash.size(), trailer.hash.data());
    // For a 1000-byte launcher and parts of 300 and 200 bytes, runtimeOffset is 1000,
    // compressedSize 500, and the trailer starts at 1500.
    trailer.compressedSize = image.size() - trailer.runtimeOffset;
    const auto bytes = trailer.ToBytes();
    image.insert(image.end(), bytes.begin(), bytes.end());

    MemorySource source(image);
    auto located = RuntimeTrailerEndingAt(source, image.size());
    if (!located) return located.error();
    // Read-back only checks the image, so the entries are dropped.
    DiscardingSink sink;
    if (auto read = UnpackRuntime(source, *located, sink); !read) return read.error();
    return image;
}

}  // namespace recplay::portable
