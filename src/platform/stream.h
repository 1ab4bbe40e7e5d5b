#pragma once
// Bounds-checked byte streams: the stand-ins for the file and memory streams the player
// reads through. Every read either delivers all requested bytes or fails and leaves the
// position where it was; nothing is ever read outside the underlying bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace recplay {

// A readable, seekable sequence of bytes with a known size.
class Stream {
public:
    virtual ~Stream() = default;

    int64_t Size() const { return size_; }
    int64_t Position() const { return pos_; }
    int64_t Remaining() const { return size_ - pos_; }

    // Moves to an absolute position in 0 … Size(); fails (and stays) outside that.
    bool Seek(int64_t pos);
    // Moves by n bytes (n may be negative) within 0 … Size().
    bool Skip(int64_t n);
    // Reads exactly n bytes, or nothing.
    bool Read(void* dst, size_t n);
    // Reads a little-endian signed 32-bit integer.
    bool ReadInt32(int32_t& value);
    // Reads exactly n bytes into out (resized to n), or nothing. n is checked against the
    // bytes that remain before any allocation.
    bool ReadBytes(int64_t n, std::vector<uint8_t>& out);
    // True when the last read failed although its bytes lay inside the stream: the
    // underlying file could not deliver them (it shrank, or the system refused). A read
    // that asked for bytes past the end fails without this.
    bool LastReadFailedIo() const { return lastReadIo_; }

protected:
    // Copies n bytes at pos into dst; the caller has checked pos + n <= Size().
    virtual bool ReadAt(int64_t pos, void* dst, size_t n) = 0;

    int64_t size_ = 0;
    int64_t pos_ = 0;
    bool lastReadIo_ = false;
};

// A stream over bytes in memory: either a view of bytes owned elsewhere or its own copy.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::span<const uint8_t> view);
    explicit MemoryStream(std::vector<uint8_t> owned);
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    std::span<const uint8_t> Bytes() const { return view_; }

protected:
    bool ReadAt(int64_t pos, void* dst, size_t n) override;

private:
    std::vector<uint8_t> owned_;
    std::span<const uint8_t> view_;
};

// A read-only stream over a file on disk, with a small read-ahead buffer so that the many
// short reads of record headers cost no system call each.
class FileStream : public Stream {
public:
    FileStream() = default;
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens the file read-only (other readers and writers are not locked out). Only a
    // regular file opens: a FIFO, a device or a folder is refused at once, without waiting.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // True when the open file's size or modification time is no longer what it was when it
    // was opened (it is being written to, or was cut). A file replaced by another under its
    // name does not count: the open one is still read.
    bool Changed() const;

protected:
    bool ReadAt(int64_t pos, void* dst, size_t n) override;

private:
    friend class SameFile;
    static constexpr size_t kBufferSize = 64 * 1024;
    int fd_ = -1;
    int64_t openedMtimeNs_ = 0;
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;
    size_t bufferFill_ = 0;
};

// A descriptor of its own (a duplicate) of the file a FileStream has open. Readers that
// open Path() (on another thread, or later) read the very file that was loaded, even after
// the stream is closed or another file has taken its name.
class SameFile {
public:
    // Null when the stream is not open or no descriptor is left.
    static std::shared_ptr<const SameFile> Of(const FileStream& stream);
    ~SameFile();
    SameFile(const SameFile&) = delete;
    SameFile& operator=(const SameFile&) = delete;
    // "/proc/self/fd/N": opening it opens this file, whatever its name is now.
    std::string Path() const;

private:
    explicit SameFile(int fd) : fd_(fd) {}
    int fd_;
};

// Reads a little-endian int32 from 4 bytes.
inline int32_t LoadInt32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
// Reads a little-endian int64 from 8 bytes.
inline int64_t LoadInt64(const uint8_t* p) {
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(LoadInt32(p))) |
                                (static_cast<uint64_t>(static_cast<uint32_t>(LoadInt32(p + 4))) << 32));
}
inline int16_t LoadInt16(const uint8_t* p) {
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
inline void StoreInt32(uint8_t* p, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
inline void StoreInt16(uint8_t* p, int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace recplay
