#pragma once
// Where the writers' bytes go: a byte buffer in memory, or a file written as the bytes come.
// Bytes are appended in order; a field written before its value is known is patched later.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace recplay {

// Writes all of bytes at offset `at` of the file fd; false with errno set when it cannot.
bool WriteAllAt(int fd, std::span<const uint8_t> bytes, int64_t at);
// Reads out.size() bytes at offset `at` of the file fd; false with errno set when it cannot
// (EIO when the file ends first).
bool ReadAllAt(int fd, std::span<uint8_t> out, int64_t at);

// An append-only run of bytes that can be patched and read back. Errors of the system (a
// full disk, a file that cannot be written) throw std::runtime_error naming the sink.
class ByteSink {
public:
    virtual ~ByteSink() = default;

    // Appends bytes.
    virtual void Write(std::span<const uint8_t> bytes) = 0;
    // Overwrites bytes already written, from offset at; at + bytes.size() must not pass Size().
    virtual void Patch(int64_t at, std::span<const uint8_t> bytes) = 0;
    // Reads bytes already written, from offset at.
    virtual void ReadAt(int64_t at, std::span<uint8_t> out) const = 0;
    // The bytes written so far.
    virtual int64_t Size() const = 0;
    // Hands what is buffered to the file; with toDisk also flushes the file to the disk.
    virtual void Flush(bool toDisk = false);

    void WriteInt32(int32_t value);
    void PatchInt32(int64_t at, int32_t value);
    // Appends every byte of source, in order.
    void WriteAllOf(const ByteSink& source);

protected:
    // Throws std::out_of_range unless [at, at + count) lies within the bytes written.
    void CheckRange(int64_t at, size_t count) const;
};

// The bytes kept in memory.
class MemorySink : public ByteSink {
public:
    MemorySink() = default;
    explicit MemorySink(std::span<const uint8_t> start) : bytes_(start.begin(), start.end()) {}
    void Write(std::span<const uint8_t> bytes) override;
    void Patch(int64_t at, std::span<const uint8_t> bytes) override;
    void ReadAt(int64_t at, std::span<uint8_t> out) const override;
    int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// The bytes written to a file from its end on, through a buffer of about a mebibyte: at most
// that much lies in memory at any time.
class FileSink : public ByteSink {
public:
    // Opens the file at path (made when missing, with the umask's mode) to append to it.
    // shownName names the file in errors (the path when empty): the target a temporary file
    // stands in for, never the temporary name.
    explicit FileSink(const std::string& path, const std::string& shownName = {});
    // A file of no name in folder, gone when it is closed or the program ends: for bytes that
    // wait on disk until they can be copied where they belong.
    static std::unique_ptr<FileSink> Unnamed(const std::string& folder,
                                             const std::string& shownName);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void Write(std::span<const uint8_t> bytes) override;
    void Patch(int64_t at, std::span<const uint8_t> bytes) override;
    void ReadAt(int64_t at, std::span<uint8_t> out) const override;
    int64_t Size() const override { return onDisk_ + static_cast<int64_t>(buffer_.size()); }
    void Flush(bool toDisk = false) override;

private:
    FileSink(int fd, std::string shownName);
    [[noreturn]] void Fail(const char* step) const;

    int fd_ = -1;
    std::string shownName_;
    int64_t onDisk_ = 0;           // bytes in the file; the buffer follows them
    std::vector<uint8_t> buffer_;  // bytes not yet in the file
};

}  // namespace recplay
