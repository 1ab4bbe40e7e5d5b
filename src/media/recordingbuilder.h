#pragma once
// Turns a video file into a recording: its pictures resampled to the recording's frame rate
// by time stamp, coded as the changed areas of each frame, with key frames at a fixed
// interval, and its first audio track as the recording's sound.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "writer/recordingwriter.h"

namespace recplay {

// How the tiles of a built recording are coded.
enum class TileCoding {
    Lossless16,  // 5-6-5 bitmaps, run-length coded and zlib-compressed
    Lossless24,  // 24-bit bitmaps, run-length coded and zlib-compressed
    Jpeg,
    Auto,  // lossless 16-bit for screen-like content, JPEG for photo-like or video content
};

enum class SoundCoding { Layer3, Packed, None };

struct BuildOptions {
    std::string input;
    std::optional<int> framesPerSecond;  // default: the input's rate, at most 30
    int keyFrameSeconds = 10;
    TileCoding coding = TileCoding::Auto;
    int jpegQuality = 85;
    double from = 0;           // seconds of the input
    std::optional<double> to;  // seconds of the input; default its end
    std::string windowTitle;   // at most 23 characters are kept
    std::string overlayText;   // empty: none
    SoundCoding sound = SoundCoding::Layer3;
    ProtectionMode protection = ProtectionMode::None;
    int32_t keyNumber = 0;
    std::string password;
};

// How far a build has come, for a progress line.
struct BuildProgress {
    int64_t framesDone = 0;
    int64_t framesExpected = 0;  // an estimate from the input's length (0: unknown)
    double secondsDone = 0;      // of the recording
};

// The build was stopped by its progress callback.
class BuildCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
};

// What the build decided and made.
struct BuiltRecording {
    RecordingWriter writer;
    bool losslessInput = false;
    TileCoding coding = TileCoding::Auto;  // the coding used (Auto resolved)
    bool sound = false;
};

// Builds the recording. progress is called after each frame; when it returns false the
// build stops with BuildCancelled. Throws MediaError for an input that cannot be used (no
// video, unreadable, larger than the player plays, an empty range) and std::invalid_argument
// for options out of range.
BuiltRecording BuildRecording(const BuildOptions& options,
                              const std::function<bool(const BuildProgress&)>& progress = {});

// The share of a tile's pixels that equal their left neighbour (within `slack` per channel):
// near 1 for flat screen content (windows, text on plain ground), near 0 for photos and
// video. `auto` codes content as JPEG where this is below kPhotoFlatShare.
double FlatShare(const QImage& picture, const QRect& tile, int slack);
inline constexpr double kPhotoFlatShare = 0.4;

}  // namespace recplay
