/*
 * Holds the bounds checks shared by every Stream and the two byte sources under them. Seek, Skip,
 * Read and ReadBytes check each request against size_ and pos_ before calling the subclass's
 * ReadAt, so ReadAt only sees ranges inside the stream, and pos_ moves only after a read succeeds.
 * MemoryStream copies out of its span. FileStream reads with pread through a 64 KiB buffer and
 * records size and modification time at Open for Changed to compare.
 */
#include "stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace recplay {

bool Stream::Seek(int64_t pos) {
    if (pos < 0 || pos > size_) return false;
    pos_ = pos;
    return true;
}

bool Stream::Skip(int64_t n) {
    // Written as differences so pos_ + n is never formed and cannot overflow: with size 100 and
    // pos 30, n may run from -30 to 70.
    if (n > size_ - pos_ || n < -pos_) return false;
    pos_ += n;
    return true;
}

bool Stream::Read(void* dst, size_t n) {
    // Cleared first, so a request past the end fails with LastReadFailedIo false.
    lastReadIo_ = false;
    if (n == 0) return true;
    // Compared as unsigned so that a size_t too large for int64_t cannot wrap negative and pass.
    if (static_cast<uint64_t>(n) > static_cast<uint64_t>(size_ - pos_)) return false;
    if (!ReadAt(pos_, dst, n)) {
        lastReadIo_ = true;
        return false;
    }
    pos_ += static_cast<int64_t>(n);
    return true;
}

bool Stream::ReadInt32(int32_t& value) {
    uint8_t b[4];
    if (!Read(b, 4)) return false;
    value = LoadInt32(b);
    return true;
}

bool Stream::ReadBytes(int64_t n, std::vector<uint8_t>& out) {
    lastReadIo_ = false;
    // Checked before the resize, so a huge n fails without allocating.
    if (n < 0 || n > size_ - pos_) return false;
    out.resize(static_cast<size_t>(n));
    return Read(out.data(), out.size());
}

MemoryStream::MemoryStream(std::span<const uint8_t> view) : view_(view) {
    size_ = static_cast<int64_t>(view_.size());
}

// view_ is declared after owned_, so it spans the moved-in vector, not the argument.
MemoryStream::MemoryStream(std::vector<uint8_t> owned) : owned_(std::move(owned)), view_(owned_) {
    size_ = static_cast<int64_t>(view_.size());
}

bool MemoryStream::ReadAt(int64_t pos, void* dst, size_t n) {
    std::memcpy(dst, view_.data() + pos, n);
    return true;
}

FileStream::~FileStream() { Close(); }

bool FileStream::Open(const std::string& path) {
    Close();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever; what is not a
    // regular file is refused, and the flag is cleared for the reads of a regular one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = st.st_size;
    // Nanoseconds, compared whole by Changed.
    openedMtimeNs_ = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    pos_ = 0;
    bufferStart_ = 0;
    bufferFill_ = 0;
    buffer_.resize(kBufferSize);
    return true;
}

bool FileStream::Changed() const {
    if (fd_ < 0) return false;
    struct stat st {};
    // A descriptor that can no longer be queried counts as changed.
    if (::fstat(fd_, &st) != 0) return true;
    return st.st_size != size_ || int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec != openedMtimeNs_;
}

std::shared_ptr<const SameFile> SameFile::Of(const FileStream& stream) {
    if (stream.fd_ < 0) return nullptr;
    const int fd = ::fcntl(stream.fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    return std::shared_ptr<const SameFile>(new SameFile(fd));
}

SameFile::~SameFile() { ::close(fd_); }

std::string SameFile::Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

void FileStream::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    pos_ = 0;
    bufferFill_ = 0;
}

namespace {
// Reads exactly n bytes at pos, retrying short reads; false at a premature end or error.
bool PreadAll(int fd, int64_t pos, uint8_t* dst, size_t n) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, dst, n, pos);
        if (got < 0 && errno == EINTR) continue;
        // A zero return is end of file before n bytes arrived.
        if (got <= 0) return false;
        dst += got;
        n -= static_cast<size_t>(got);
        pos += got;
    }
    return true;
}
}  // namespace

bool FileStream::ReadAt(int64_t pos, void* dst, size_t n) {
    if (fd_ < 0) return false;
    auto* out = static_cast<uint8_t*>(dst);
    // Serve what the buffer already holds.
    if (pos >= bufferStart_ && pos + static_cast<int64_t>(n) <= bufferStart_ + static_cast<int64_t>(bufferFill_)) {
        std::memcpy(out, buffer_.data() + (pos - bufferStart_), n);
        return true;
    }
    // Large reads go straight to the caller's memory.
    if (n >= kBufferSize / 2) return PreadAll(fd_, pos, out, n);
    // Capped at what the file holds: at size 100000 and pos 90000 it reads 10000, still at least n
    // because Read checked pos + n against the size.
    const size_t fill = static_cast<size_t>(std::min<int64_t>(kBufferSize, size_ - pos));
    if (!PreadAll(fd_, pos, buffer_.data(), fill)) {
        // A failed pread may have overwritten part of the buffer, so none of it is served again.
        bufferFill_ = 0;
        return false;
    }
    bufferStart_ = pos;
    bufferFill_ = fill;
    std::memcpy(out, buffer_.data(), n);
    return true;
}

}  // namespace recplay
