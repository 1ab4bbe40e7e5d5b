/*
 * Reads a portable player file from its end backwards. ProgramImageEnd finds where the recordings
 * begin, RuntimeTrailerEndingAt reads and checks the trailer just before that point, and
 * UnpackRuntime decompresses the zstd frames between runtimeOffset and the trailer. Each
 * decompressed chunk goes both into a SHA-256 and into ArchiveParser, a push parser that gathers
 * entry headers, paths and sizes across chunk boundaries and hands folders and file data to an
 * ArchiveSink as they arrive. The hash is compared only after Finish, so the sink has already
 * received every entry when a hash mismatch is reported.
 */
#include "portable/runtimereader.h"

#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "container/formatconstants.h"

namespace recplay::portable {

// size_ is set only when fstat succeeds with a positive size.
FileSource::FileSource(int fd) : fd_(fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_size > 0) size_ = static_cast<uint64_t>(st.st_size);
}

// failedIo_ is reset on every call, so LastReadFailedIo speaks of the last read alone. A read out
// of range fails with it false. The subtraction comes only after offset > size_ has been ruled
// out, so it cannot wrap around.
bool FileSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
    failedIo_ = false;
    if (offset > size_ || size_ - offset < out.size()) return false;
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 is end of file before the range was filled; only a negative return marks a
        // system error.
        if (n <= 0) {
            failedIo_ = n < 0;
            return false;  // an error, or the file shrank
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool MemorySource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
    // Same range rule as FileSource, over the bytes held in memory.
    if (offset > bytes_.size() || bytes_.size() - offset < out.size()) return false;
    std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(offset), out.size(), out.begin());
    return true;
}

namespace {

// A read the system refused gives an I/O error. Any other failed read means the structure points
// beyond the file, so the file is called damaged.
Error ReadFailed(const ByteSource& file, Structure structure, std::string what) {
    if (file.LastReadFailedIo()) return IoError(structure, what + " cannot be read");
    return Damaged(structure, what + " lies outside the file");
}

// The signature field of a player file's end structure: the text, then NULs.
bool SignatureAt(std::span<const uint8_t> field, std::string_view signature) {
    // A field of any other length never matches. With a signature of n characters, every byte from
    // n to the end of the field must be zero, so a longer text with the same start does not match.
    if (field.size() != static_cast<size_t>(format::kSignatureFieldSize)) return false;
    for (size_t i = 0; i < field.size(); ++i) {
        const uint8_t expected = i < signature.size() ? static_cast<uint8_t>(signature[i]) : 0;
        if (field[i] != expected) return false;
    }
    return true;
}

// The four bytes are taken as two's complement, so 0xFFFFFFFF reads as -1 and fails the callers'
// "< 0" tests.
int32_t Int32At(const uint8_t* at) {
    return static_cast<int32_t>(static_cast<uint32_t>(GetLittleEndian(at, 4)));
}

}  // namespace

// A catalogue trailer at the very end is tried first, with its entries lying just before it;
// otherwise the single recording trailer is used. With a catalogue, the image ends at the smallest
// entry start: starts 5000 and 3000 give 3000. A file shorter than a catalogue trailer goes
// straight to the recording test.
Result<uint64_t> ProgramImageEnd(ByteSource& file) {
    const uint64_t size = file.Size();
    using format::kCatalogEntrySize;
    using format::kCatalogTrailerSize;
    using format::kRecordingTrailerSize;
    const int signatureAt = kCatalogTrailerSize - format::kSignatureFieldSize;
    std::vector<uint8_t> tail(kCatalogTrailerSize);
    if (size >= static_cast<uint64_t>(kCatalogTrailerSize)) {
        if (!file.ReadAt(size - kCatalogTrailerSize, tail))
            return ReadFailed(file, Structure::Signature, "the end of the file");
        if (SignatureAt(std::span(tail).subspan(signatureAt), format::kCatalogSignature)) {
            const int32_t count = Int32At(&tail[12]);
            // The count is checked before it sizes the entries buffer, so a damaged count never
            // asks for a large read.
            if (count < 1 || count > format::kMaxCatalogEntries)
                return Damaged(Structure::CatalogTrailer, "recording count " + std::to_string(count) +
                                                              " is not 1 to 50");
            const uint64_t entriesBytes = uint64_t{kCatalogEntrySize} * static_cast<uint64_t>(count);
            // The entries must fit between the start of the file and the catalogue trailer.
            if (size < kCatalogTrailerSize + entriesBytes)
                return Damaged(Structure::CatalogEntry, "the entries would begin before the file");
            std::vector<uint8_t> entries(entriesBytes);
            if (!file.ReadAt(size - kCatalogTrailerSize - entriesBytes, entries))
                return ReadFailed(file, Structure::CatalogEntry, "the entries");
            // first starts at the file size and is lowered to each entry's start.
            int64_t first = static_cast<int64_t>(size);
            for (int32_t i = 0; i < count; ++i) {
                const int32_t start =
                    Int32At(&entries[static_cast<size_t>(i) * kCatalogEntrySize + format::kCatalogTitleSize]);
                if (start < 0)
                    return Damaged(Structure::CatalogEntry, "entry " + std::to_string(i) + " begins before the file");
                first = std::min<int64_t>(first, start);
            }
            return static_cast<uint64_t>(first);
        }
    }
    if (size < static_cast<uint64_t>(kRecordingTrailerSize))
        return Unsupported(Structure::Signature, "no recording found (the file is too short)");
    std::vector<uint8_t> trailer(kRecordingTrailerSize);
    if (!file.ReadAt(size - kRecordingTrailerSize, trailer))
        return ReadFailed(file, Structure::Signature, "the end of the file");
    if (!SignatureAt(std::span(trailer).subspan(kRecordingTrailerSize - format::kSignatureFieldSize),
                     format::kRecordingSignature))
        return Unsupported(Structure::Signature, "no recording found (no signature)");
    // The recording's origin is where the program image ends, and it must lie inside the file.
    const int32_t origin = Int32At(&trailer[28]);
    if (origin < 0 || static_cast<uint64_t>(origin) >= size)
        return Damaged(Structure::RecordingTrailer,
                       "origin offset " + std::to_string(origin) + " lies outside the file");
    return static_cast<uint64_t>(origin);
}

Result<RuntimeTrailer> LocateRuntime(ByteSource& file) {
    auto end = ProgramImageEnd(file);
    if (!end) return end.error();
    return RuntimeTrailerEndingAt(file, *end);
}

// Example: end 9080 puts the trailer at bytes 9000 to 9079; with runtimeOffset 2000,
// compressedSize must be exactly 7000, so the frames fill the whole gap up to the trailer.
Result<RuntimeTrailer> RuntimeTrailerEndingAt(ByteSource& file, uint64_t end) {
    if (end < kTrailerSize || end > file.Size())
        return Unsupported(Structure::RuntimeTrailer, "the program image carries no runtime");
    std::array<uint8_t, kTrailerSize> bytes;
    if (!file.ReadAt(end - kTrailerSize, bytes))
        return ReadFailed(file, Structure::RuntimeTrailer, "the trailer");
    // Without the signature the file is Unsupported, not Damaged: it is a player file with no
    // runtime.
    if (!RuntimeTrailer::HasSignature(bytes))
        return Unsupported(Structure::RuntimeTrailer, "the program image carries no runtime");
    const RuntimeTrailer t = RuntimeTrailer::FromBytes(bytes);
    const uint64_t trailerStart = end - kTrailerSize;
    if (t.runtimeOffset > trailerStart || trailerStart - t.runtimeOffset != t.compressedSize)
        return Damaged(Structure::RuntimeTrailer, "the runtime it gives does not end at the trailer");
    // These bounds are checked before any decompression, so a trailer cannot ask for more than
    // kMaxUnpackedSize bytes or kMaxEntries entries.
    if (t.compressedSize == 0 || t.unpackedSize == 0 || t.unpackedSize > kMaxUnpackedSize)
        return Damaged(Structure::RuntimeTrailer,
                       "the runtime's size " + std::to_string(t.unpackedSize) + " is not 1 byte to 1 GiB");
    if (t.entryCount == 0 || t.entryCount > kMaxEntries)
        return Damaged(Structure::RuntimeTrailer, "its entry count " + std::to_string(t.entryCount) +
                                                       " is not 1 to " + std::to_string(kMaxEntries));
    return t;
}

// Each name between slashes must be non-empty, not "." or "..", and free of NUL. So "/lib",
// "lib/", "lib//x" and "../x" are all refused.
bool IsPlainRelativePath(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathLength) return false;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view name =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// Lowercase, two digits per byte, high half first: the bytes 0x0a and 0xff give "0aff".
std::string HexOf(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

ArchiveParser::ArchiveParser(ArchiveSink& sink, uint64_t expectedSize, uint32_t expectedEntries)
    : sink_(sink), expectedSize_(expectedSize), expectedEntries_(expectedEntries) {}

Result<void> ArchiveParser::Feed(std::span<const uint8_t> bytes) {
    // The size test comes before any byte is handed on, and consumed_ never exceeds expectedSize_,
    // so the difference cannot wrap. In the Data state, file contents go straight to the sink. In
    // every other state, bytes collect in pending_ until pendingWanted_ have come, which may take
    // several calls when a field straddles two chunks.
    if (bytes.size() > expectedSize_ - consumed_)
        return Damaged(Structure::Runtime, "it holds more bytes than its trailer says");
    consumed_ += bytes.size();
    while (!bytes.empty()) {
        if (state_ == State::Data) {
            // Only as many bytes as the current file still owns are sent. Example: a 10-byte file
            // fed 4 and then 8 bytes sends 6 on the second call, ends the file, and the last 2
            // begin the next header.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(dataLeft_, bytes.size()));
            if (auto r = sink_.FileData(bytes.first(n)); !r) return r;
            bytes = bytes.subspan(n);
            dataLeft_ -= n;
            if (dataLeft_ == 0) {
                if (auto r = sink_.EndFile(); !r) return r;
                state_ = State::Header;
                pendingWanted_ = kEntryHeaderSize;
            }
            continue;
        }
        const size_t n = std::min(pendingWanted_ - pending_.size(), bytes.size());
        pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        bytes = bytes.subspan(n);
        if (pending_.size() == pendingWanted_) {
            if (auto r = EntryReady(); !r) return r;
        }
    }
    return {};
}

// A whole field of the current entry has come: its header, its path or its size.
Result<void> ArchiveParser::EntryReady() {
    // entries_ counts only the entries whose paths were accepted, so it numbers the entry being
    // read.
    const std::string entry = "entry " + std::to_string(entries_);
    switch (state_) {
        case State::Header: {
            kind_ = pending_[0];
            flags_ = pending_[1];
            const size_t length = static_cast<size_t>(GetLittleEndian(&pending_[2], 2));
            if (kind_ != kEntryFolder && kind_ != kEntryFile)
                return Damaged(Structure::Runtime, entry + ": unknown kind " + std::to_string(kind_));
            // A folder must carry no flags; a file may carry only the executable flag.
            if ((flags_ & ~kFlagExecutable) != 0 || (kind_ == kEntryFolder && flags_ != 0))
                return Damaged(Structure::Runtime, entry + ": unknown flags");
            if (length == 0 || length > kMaxPathLength)
                return Damaged(Structure::Runtime, entry + ": its path is not 1 to 255 bytes");
            // An entry past the trailer's count is refused at its header, before its path is read.
            if (entries_ == expectedEntries_)
                return Damaged(Structure::Runtime, "it holds more entries than its trailer says");
            state_ = State::Path;
            pendingWanted_ = length;
            break;
        }
        case State::Path: {
            path_.assign(pending_.begin(), pending_.end());
            if (!IsPlainRelativePath(path_))
                return Damaged(Structure::Runtime, entry + ": the path is not a plain relative path");
            const size_t slash = path_.rfind('/');
            // A nested path needs its parent among the folders that came earlier, so a sink can
            // make each folder before anything inside it. Only folders enter folders_, so a file
            // never serves as a parent.
            if (slash != std::string::npos && !folders_.contains(path_.substr(0, slash)))
                return Damaged(Structure::Runtime, entry + ": " + path_ + " lies in no folder made before");
            // paths_ holds files and folders alike, so a file and a folder with the same path are
            // refused too.
            if (!paths_.insert(path_).second)
                return Damaged(Structure::Runtime, entry + ": " + path_ + " is given twice");
            ++entries_;
            if (kind_ == kEntryFolder) {
                folders_.insert(path_);
                if (auto r = sink_.Folder(path_); !r) return r;
                state_ = State::Header;
                pendingWanted_ = kEntryHeaderSize;
            } else {
                state_ = State::FileSize;
                pendingWanted_ = kFileSizeFieldSize;
            }
            break;
        }
        case State::FileSize: {
            dataLeft_ = GetLittleEndian(pending_.data(), kFileSizeFieldSize);
            // A size larger than the whole archive is refused at once. A smaller overrun shows up
            // later, as more bytes than the trailer gives or as a cut-short last entry.
            if (dataLeft_ > expectedSize_)
                return Damaged(Structure::Runtime, entry + ": its size runs past the runtime");
            if (auto r = sink_.BeginFile(path_, (flags_ & kFlagExecutable) != 0, dataLeft_); !r) return r;
            // An empty file has no data bytes, so it begins and ends here.
            if (dataLeft_ == 0) {
                if (auto r = sink_.EndFile(); !r) return r;
                state_ = State::Header;
                pendingWanted_ = kEntryHeaderSize;
            } else {
                state_ = State::Data;
            }
            break;
        }
        // Feed calls EntryReady only outside Data, since file bytes never pass through pending_.
        case State::Data:
            break;
    }
    // Emptied so that the next field collects from its first byte.
    pending_.clear();
    return {};
}

// Feed already refuses bytes beyond the trailer's size, so here consumed_ can only fall short.
// Ending in Header with nothing pending means parsing stopped between entries.
Result<void> ArchiveParser::Finish() {
    if (consumed_ != expectedSize_)
        return Damaged(Structure::Runtime, "it holds " + std::to_string(consumed_) + " bytes, its trailer says " +
                                               std::to_string(expectedSize_));
    if (state_ != State::Header || !pending_.empty())
        return Damaged(Structure::Runtime, "its last entry is cut short");
    if (entries_ != expectedEntries_)
        return Damaged(Structure::Runtime, "it holds " + std::to_string(entries_) + " entries, its trailer says " +
                                               std::to_string(expectedEntries_));
    return {};
}

Result<void> UnpackRuntime(ByteSource& file, const RuntimeTrailer& trailer, ArchiveSink& sink) {
    const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    // windowLogMax limits frames to windows of 2^kMaxWindowLog bytes; a frame that asks for more
    // fails to decompress.
    if (!context || ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kMaxWindowLog)))
        return IoError(Structure::Runtime, "no decompressor could be made");
    sha256_ctx hash;
    sha256_init(&hash);
    ArchiveParser parser(sink, trailer.unpackedSize, trailer.entryCount);

    // These are the input and output sizes zstd gives for streaming.
    std::vector<uint8_t> in(ZSTD_DStreamInSize()), out(ZSTD_DStreamOutSize());
    uint64_t at = trailer.runtimeOffset;
    const uint64_t end = trailer.runtimeOffset + trailer.compressedSize;
    size_t lastResult = 0;
    while (at < end) {
        // The runtime is read in input-sized pieces, never past the trailer.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(in.size(), end - at));
        if (!file.ReadAt(at, std::span(in).first(n))) return ReadFailed(file, Structure::Runtime, "the runtime");
        at += n;
        ZSTD_inBuffer input{in.data(), n, 0};
        // One input piece may fill many output buffers. Each is hashed and parsed as it comes, so
        // the whole archive is never held in memory.
        while (input.pos < input.size) {
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            lastResult = ZSTD_decompressStream(context.get(), &output, &input);
            if (ZSTD_isError(lastResult))
                return Damaged(Structure::Runtime,
                               std::string("its compressed data is damaged: ") + ZSTD_getErrorName(lastResult));
            const auto produced = std::span<const uint8_t>(out.data(), output.pos);
            sha256_update(&hash, produced.size(), produced.data());
            if (auto r = parser.Feed(produced); !r) return r;
        }
    }
    // The last frame may still hold decompressed bytes the output buffer had no room for.
    while (lastResult != 0) {
        ZSTD_inBuffer input{nullptr, 0, 0};
        ZSTD_outBuffer output{out.data(), out.size(), 0};
        lastResult = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(lastResult))
            return Damaged(Structure::Runtime,
                           std::string("its compressed data is damaged: ") + ZSTD_getErrorName(lastResult));
        // A nonzero result with no new output means the data ended within a frame; calling again
        // would give the same result forever.
        if (output.pos == 0 && lastResult != 0)
            return Damaged(Structure::Runtime, "its compressed data ends inside a frame");
        const auto produced = std::span<const uint8_t>(out.data(), output.pos);
        sha256_update(&hash, produced.size(), produced.data());
        if (auto r = parser.Feed(produced); !r) return r;
    }
    // Finish comes before the hash, so a wrong byte or entry count is reported as such rather than
    // as a hash mismatch.
    if (auto r = parser.Finish(); !r) return r;
    std::array<uint8_t, kHashSize> digest;
    sha256_digest(&hash, digest.size(), digest.data());
    // The digest covers exactly the bytes the parser accepted, all unpackedSize of them.
    if (digest != trailer.hash)
        return Damaged(Structure::Runtime, "its files do not have the hash its trailer gives");
    return {};
}

}  // namespace recplay::portable
