#pragma once
// The one error model of the readers and decoders: a value, or an error that says what
// kind of failure it is (its category), which structure of the file it is about, and where
// (frame and tile). Callers decide by the category and the structure; the viewer's texts
// are chosen from them by the shell, never here.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

namespace recplay {

// What kind of failure an error is.
enum class ErrorCategory : uint8_t {
    Damaged,      // the bytes contradict the format or its limits
    Unsupported,  // well-formed, but beyond what this player plays (a coding, a size)
    InputOutput,  // the file could not be read (it shrank, or the system refused)
    EndOfStream,  // nothing more to read: the last frame was read
};

// The structure of a player file an error is about.
enum class Structure : uint8_t {
    None,
    PlayerFile,
    Signature,  // the last bytes of the file: without one, the file holds no recording
    CatalogTrailer,
    CatalogEntry,
    RecordingTrailer,
    PlayerSettings,
    KeyFrameIndex,
    ClickList,
    AudioLocator,
    AudioTrack,
    FrameStreamHeader,
    FrameRecord,
    TileRectangle,    // a tile's rectangle lies outside the frame
    PictureZlib,      // a short-form bitmap picture's zlib stream
    PictureRunLength, // a short-form bitmap picture's run-length content
    ExtendedZlib,     // the same two for pictures in the extended form
    ExtendedRunLength,
    PictureImage,     // the picture itself: JPEG, bitmap file or palette picture
    PictureSize,      // a picture whose size disagrees with its rectangle
    CursorShape,
    RuntimeTrailer,  // a portable player file's runtime: the trailer that finds it
    Runtime,         // the compressed runtime and the files it holds
    CacheFolder,     // the folder a portable player file unpacks its runtime into
};

// The structure's name as the texts use it ("key-frame index").
const char* StructureName(Structure structure);
const char* CategoryName(ErrorCategory category);

struct Error {
    ErrorCategory category = ErrorCategory::Damaged;
    Structure structure = Structure::None;
    std::string detail;  // what is wrong, in words
    int32_t frame = -1;  // the frame record it was found in, when known
    int32_t tile = -1;   // the tile of that record (0-based), when known

    Error() = default;
    Error(ErrorCategory c, Structure s, std::string d) : category(c), structure(s), detail(std::move(d)) {}

    // Where and what: "frame record (frame 12, tile 3): the record runs past the frame stream".
    std::string Text() const;
    Error& At(int32_t frameNumber, int32_t tileNumber = -1) {
        frame = frameNumber;
        tile = tileNumber;
        return *this;
    }
};

// Writes Text(): for tools and test messages.
std::ostream& operator<<(std::ostream& out, const Error& error);

inline Error Damaged(Structure s, std::string detail) { return {ErrorCategory::Damaged, s, std::move(detail)}; }
inline Error Unsupported(Structure s, std::string detail) {
    return {ErrorCategory::Unsupported, s, std::move(detail)};
}
inline Error IoError(Structure s, std::string detail) { return {ErrorCategory::InputOutput, s, std::move(detail)}; }
inline Error EndOfStream(Structure s, std::string detail) {
    return {ErrorCategory::EndOfStream, s, std::move(detail)};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
    Result(Error error) : error_(std::move(error)) {}  // NOLINT

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }

private:
    std::optional<T> value_;
    Error error_;
};

// Success, or an error.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : failed_(true), error_(std::move(error)) {}  // NOLINT

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return error_; }

private:
    bool failed_ = false;
    Error error_;
};

using Status = Result<void>;

}  // namespace recplay
