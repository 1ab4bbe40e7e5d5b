#pragma once
// The reader of a portable player file's runtime: it finds the runtime trailer in front of
// the recordings, decompresses the runtime (zstd) and hands the files of its archive to a
// sink, checking every size, path and count against the trailer and the limits of
// runtimeformat.h and the archive's SHA-256 against the trailer at the end. The launcher's
// sink writes the files into a folder; tests and the fuzz target keep them in memory.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "container/result.h"
#include "portable/runtimeformat.h"

namespace recplay::portable {

// Bytes at absolute offsets of a file or a buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // False when the bytes are not all there or cannot be read.
    virtual bool ReadAt(uint64_t offset, std::span<uint8_t> out) = 0;
    // After a failed ReadAt: true when the system refused (not a read past the end).
    virtual bool LastReadFailedIo() const { return false; }
};

// A file open for reading (the descriptor stays the caller's).
class FileSource : public ByteSource {
public:
    explicit FileSource(int fd);
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) override;
    bool LastReadFailedIo() const override { return failedIo_; }

private:
    int fd_;
    uint64_t size_ = 0;
    bool failedIo_ = false;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    bool ReadAt(uint64_t offset, std::span<uint8_t> out) override;

private:
    std::span<const uint8_t> bytes_;
};

// Where the program image ends: where the first recording begins, as the recordings' end
// structures say (the lowest start of a catalog's entries, or a single recording's origin).
Result<uint64_t> ProgramImageEnd(ByteSource& file);

// The runtime trailer at the end of the program image, checked against the file and the
// limits. Structure::Signature when the file holds no recording, RuntimeTrailer when its
// program image carries no runtime (an ordinary player file) or a damaged one.
Result<RuntimeTrailer> LocateRuntime(ByteSource& file);

// The runtime trailer that ends at offset end (the end of a program image), checked as
// LocateRuntime checks it.
Result<RuntimeTrailer> RuntimeTrailerEndingAt(ByteSource& file, uint64_t end);

// Receives the archive's entries in order; a failure it returns ends the unpacking.
class ArchiveSink {
public:
    virtual ~ArchiveSink() = default;
    virtual Result<void> Folder(const std::string& path) = 0;
    virtual Result<void> BeginFile(const std::string& path, bool executable, uint64_t size) = 0;
    virtual Result<void> FileData(std::span<const uint8_t> bytes) = 0;
    virtual Result<void> EndFile() = 0;
};

// Reads the archive as its bytes come: every path relative and plain (no "." or ".."
// component, no empty name), inside a folder an earlier entry made, given once; the sizes
// and the count exactly as the trailer says.
class ArchiveParser {
public:
    ArchiveParser(ArchiveSink& sink, uint64_t expectedSize, uint32_t expectedEntries);
    Result<void> Feed(std::span<const uint8_t> bytes);
    // The archive ended: all its bytes and entries came, and no entry is left half.
    Result<void> Finish();

private:
    enum class State { Header, Path, FileSize, Data };
    Result<void> EntryReady();

    ArchiveSink& sink_;
    uint64_t expectedSize_;
    uint32_t expectedEntries_;
    uint64_t consumed_ = 0;
    uint32_t entries_ = 0;
    State state_ = State::Header;
    std::vector<uint8_t> pending_;  // the header, path or size field being gathered
    size_t pendingWanted_ = kEntryHeaderSize;
    uint8_t kind_ = 0, flags_ = 0;
    std::string path_;
    uint64_t dataLeft_ = 0;
    std::set<std::string> paths_, folders_;
};

// Decompresses the runtime the trailer locates, hands its archive to sink and checks the
// archive's hash. On any error what the sink received must be thrown away.
Result<void> UnpackRuntime(ByteSource& file, const RuntimeTrailer& trailer, ArchiveSink& sink);

// Whether path may name an archive entry: relative, at most kMaxPathLength bytes, names
// separated by single '/', none empty, "." or "..", no NUL.
bool IsPlainRelativePath(std::string_view path);

// The hash as lower-case hexadecimal.
std::string HexOf(std::span<const uint8_t> bytes);

}  // namespace recplay::portable
