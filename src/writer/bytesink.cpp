/*
 * Implements the byte sinks. The base class's integer helpers and copying go through the virtual
 * Write, Patch and ReadAt; MemorySink keeps everything in a vector. FileSink keeps onDisk_ bytes
 * in the file followed by a buffer of at most kFileBuffer bytes, so each offset below Size() lies
 * in one of the two, and Patch and ReadAt split a range at onDisk_. Flush moves the buffer into
 * the file and, when asked, syncs the file to disk.
 */
#include "writer/bytesink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/stream.h"

namespace recplay {

namespace {

constexpr size_t kFileBuffer = 1 << 20;

}  // namespace

// Writes all of bytes at offset at of fd; false with errno set when it cannot.
bool WriteAllAt(int fd, std::span<const uint8_t> bytes, int64_t at) {
    while (!bytes.empty()) {
        // pwrite may write less than asked, so the loop goes on from where it stopped; an
        // interrupted call is retried.
        const ssize_t n = pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A zero-byte write sets no errno, so EIO is set to give the caller's message a cause.
            if (n == 0) errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
        at += n;
    }
    return true;
}

bool ReadAllAt(int fd, std::span<uint8_t> out, int64_t at) {
    while (!out.empty()) {
        const ssize_t n = pread(fd, out.data(), out.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A read of zero bytes means the file ended before out was filled.
            if (n == 0) errno = EIO;
            return false;
        }
        out = out.subspan(static_cast<size_t>(n));
        at += n;
    }
    return true;
}

void ByteSink::Flush(bool) {}

void ByteSink::WriteInt32(int32_t value) {
    uint8_t bytes[4];
    StoreInt32(bytes, value);
    Write(bytes);
}

void ByteSink::PatchInt32(int64_t at, int32_t value) {
    uint8_t bytes[4];
    StoreInt32(bytes, value);
    Patch(at, bytes);
}

void ByteSink::WriteAllOf(const ByteSink& source) {
    // The copy buffer is no larger than the source, so a small source does not allocate a full
    // mebibyte; an empty source copies nothing.
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<int64_t>(source.Size(), kFileBuffer)));
    for (int64_t at = 0, size = source.Size(); at < size;) {
        const auto n = static_cast<size_t>(std::min<int64_t>(size - at, int64_t(piece.size())));
        source.ReadAt(at, std::span(piece).first(n));
        Write(std::span(piece).first(n));
        at += static_cast<int64_t>(n);
    }
}

void ByteSink::CheckRange(int64_t at, size_t count) const {
    // Compares count with Size() − at rather than adding, so a huge count cannot overflow the
    // check.
    if (at < 0 || at > Size() || static_cast<int64_t>(count) > Size() - at)
        throw std::out_of_range("ByteSink: outside the bytes written");
}

void MemorySink::Write(std::span<const uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void MemorySink::Patch(int64_t at, std::span<const uint8_t> bytes) {
    CheckRange(at, bytes.size());
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + at);
}

void MemorySink::ReadAt(int64_t at, std::span<uint8_t> out) const {
    CheckRange(at, out.size());
    std::copy_n(bytes_.begin() + at, out.size(), out.begin());
}

FileSink::FileSink(int fd, std::string shownName) : fd_(fd), shownName_(std::move(shownName)) {
    buffer_.reserve(kFileBuffer);
}

FileSink::FileSink(const std::string& path, const std::string& shownName)
    : FileSink(-1, shownName.empty() ? path : shownName) {
    // No truncation: the existing size becomes onDisk_, and positioned writes continue from the
    // file's end.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) Fail("cannot be written");
    struct stat info {};
    if (fstat(fd_, &info) != 0) Fail("cannot be written");
    onDisk_ = info.st_size;
}

std::unique_ptr<FileSink> FileSink::Unnamed(const std::string& folder,
                                            const std::string& shownName) {
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors mean the folder or file system cannot make unnamed files, so a named file is
    // tried instead.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, removed at once.
        std::string name = folder + "/.rp-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        // Unlinking at once leaves only the open descriptor, so the file is removed once it is
        // closed.
        if (fd >= 0) unlink(name.c_str());
    }
    // The sink is made even without a descriptor so Fail can name it; fd_ stays −1, the destructor
    // closes nothing, and the unique_ptr frees the sink when Fail throws.
    std::unique_ptr<FileSink> sink(new FileSink(fd, shownName));
    if (fd < 0) sink->Fail("cannot be written: no room for a working file beside it");
    return sink;
}

FileSink::~FileSink() {
    if (fd_ >= 0) close(fd_);
}

void FileSink::Fail(const char* step) const {
    throw std::runtime_error(shownName_ + ": " + step + ": " + std::strerror(errno));
}

void FileSink::Write(std::span<const uint8_t> bytes) {
    // Flushing first keeps bytes in order: a 1.5 MiB write with 10 bytes buffered sends those 10
    // to the file, then writes the 1.5 MiB straight after them.
    if (buffer_.size() + bytes.size() > kFileBuffer) Flush();
    if (bytes.size() >= kFileBuffer) {
        if (!WriteAllAt(fd_, bytes, onDisk_)) Fail("cannot be written");
        onDisk_ += static_cast<int64_t>(bytes.size());
        return;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FileSink::Patch(int64_t at, std::span<const uint8_t> bytes) {
    CheckRange(at, bytes.size());
    // The part in the file, then the part still in the buffer.
    const auto inFile = static_cast<size_t>(std::clamp<int64_t>(onDisk_ - at, 0, bytes.size()));
    if (inFile > 0 && !WriteAllAt(fd_, bytes.first(inFile), at)) Fail("cannot be written");
    if (inFile < bytes.size())
        std::copy(bytes.begin() + inFile, bytes.end(),
                  buffer_.begin() + (at + static_cast<int64_t>(inFile) - onDisk_));
}

void FileSink::ReadAt(int64_t at, std::span<uint8_t> out) const {
    CheckRange(at, out.size());
    // Reads split the same way: the file part first, the rest taken from the buffer.
    const auto inFile = static_cast<size_t>(std::clamp<int64_t>(onDisk_ - at, 0, out.size()));
    if (inFile > 0 && !ReadAllAt(fd_, out.first(inFile), at)) Fail("cannot be read back");
    if (inFile < out.size())
        std::copy_n(buffer_.begin() + (at + static_cast<int64_t>(inFile) - onDisk_),
                    out.size() - inFile, out.begin() + inFile);
}

void FileSink::Flush(bool toDisk) {
    if (!buffer_.empty()) {
        if (!WriteAllAt(fd_, buffer_, onDisk_)) Fail("cannot be written");
        onDisk_ += static_cast<int64_t>(buffer_.size());
        buffer_.clear();
    }
    // The sync runs even when nothing was buffered, so earlier direct writes reach the disk as
    // well.
    if (toDisk && fdatasync(fd_) != 0) Fail("cannot be flushed to disk");
}

}  // namespace recplay
