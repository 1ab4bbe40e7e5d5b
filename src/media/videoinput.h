#pragma once
// The pictures of a video file's first video stream, decoded with libavcodec and converted
// once with libswscale to RGB32 pictures of the stream's size.

#include <QImage>
#include <memory>
#include <optional>
#include <string>

namespace recplay {

// One decoded picture and the time it is shown at, in seconds from the file's start.
struct TimedPicture {
    QImage picture;
    double seconds = 0;
    double duration = 0;  // how long it stays, as the file says (0: unknown)
};

// Reads the pictures of one video file in order. Throws MediaError when the file cannot be
// opened, holds no video or cannot be decoded.
class VideoInput {
public:
    explicit VideoInput(const std::string& path);
    ~VideoInput();
    VideoInput(const VideoInput&) = delete;
    VideoInput& operator=(const VideoInput&) = delete;

    int Width() const;
    int Height() const;
    // The stream's frame rate (frames per second; 0 when the file does not say).
    double FrameRate() const;
    // The file's length in seconds (0 when unknown).
    double Duration() const;
    // Whether the stream's coding keeps pictures exactly (FFV1, PNG, raw video, ...).
    bool Lossless() const;

    // Goes back to the latest key picture at or before `seconds`, so that the pictures that
    // lead up to that time come next without the file being decoded from its start. Where
    // the file cannot seek there exactly (no index, no time stamps, a seek that lands later)
    // the input starts again from the file's start; false then.
    bool SeekBefore(double seconds);

    // The next picture; false after the last one.
    bool Next(TimedPicture& out);

private:
    void Open(const std::string& path);

    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace recplay
