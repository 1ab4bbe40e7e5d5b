#pragma once
// Turns a video file into a recording: its pictures resampled to the recording's frame rate
// by time stamp, coded as the changed areas of each frame, with key frames at a fixed
// interval, and its first audio track as the recording's sound. The recording is written as
// it is made: memory stays the same however long the input is.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "container/structures.h"
#include "video/scramble.h"
#include "writer/bytesink.h"
#include "writer/codings.h"

namespace recplay {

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
    // The longest recording made; a longer one is refused (an input whose time stamps run on
    // for days would otherwise make a file of millions of repeated frames).
    double maxSeconds = 24 * 3600;
    // Asked while the input blocks (a FIFO, a stalled mount): true stops the build with
    // BuildCancelled.
    std::function<bool()> interrupted;
    // Told once each of what the build does to an odd input: pictures of another size scaled
    // in, a jump of the time stamps passed over.
    std::function<void(const std::string&)> notice;
};

// How far a build has come, for a progress line.
struct BuildProgress {
    int64_t framesDone = 0;
    int64_t framesExpected = 0;  // an estimate from the input's length (0: unknown)
    double secondsDone = 0;      // of the recording
};

// The build was stopped by its progress callback or its interrupted question.
class BuildCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
};

// What the build decided and made.
struct BuiltRecording {
    int32_t frames = 0;
    int64_t tiles = 0;  // pictures written, whole frames included
    int32_t frameInterval = 0;
    int32_t width = 0, height = 0;
    bool losslessInput = false;
    TileCoding coding = TileCoding::Auto;  // the coding used (Auto resolved)
    bool sound = false;
};

// Builds the recording into out, from its end on (after the program image; the recording's
// origin offset is where it begins there). The coded sound waits in soundSpill until the
// frames are written (null: in memory). progress is called after each frame; when it returns
// false the build stops with BuildCancelled. Throws MediaError for an input that cannot be
// used (no video, unreadable, larger than the player plays, an empty range, a recording
// longer than maxSeconds) and std::invalid_argument for options out of range. On any throw
// out holds a part of a recording, to be thrown away.
BuiltRecording BuildRecording(const BuildOptions& options, ByteSink& out,
                              ByteSink* soundSpill = nullptr,
                              const std::function<bool(const BuildProgress&)>& progress = {});

// The share of a tile's pixels that equal their left neighbour (within `slack` per channel):
// near 1 for flat screen content (windows, text on plain ground), near 0 for photos and
// video. `auto` codes content as JPEG where this is below kPhotoFlatShare.
double FlatShare(const QImage& picture, const QRect& tile, int slack);
inline constexpr double kPhotoFlatShare = 0.4;

// The player settings of the player files recpack makes: a sizeable window that the picture
// fits, closed at the end, with its menu and control window, and the window title.
PlayerSettings StandardPlayerSettings(const std::string& windowTitle);

// `auto`'s verdict on one picture of exact pixels (a screen captured as it is): JPEG when its
// photo-like tiles cover more than half of it, exact colour otherwise.
TileCoding DecideCodingOfPicture(const QImage& picture);

// A jump of the input's time stamps by more than this many seconds between two pictures is
// a discontinuity, unless the input's sound runs on through it; so is a step back of more
// than half a second (time stamps that start again). The recording goes on from the picture
// after it.
inline constexpr double kJumpSeconds = 10;

}  // namespace recplay
