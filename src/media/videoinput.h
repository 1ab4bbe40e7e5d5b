#pragma once
// The pictures of a video file's first video stream, decoded with libavcodec and converted
// once with libswscale to RGB32 pictures of the stream's size. A picture of another size
// (the stream's size changes) is scaled into that size with its proportions kept, padded
// with black.

#include <QImage>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AVFrame;

namespace recplay {

// One decoded picture and the time it is shown at, in seconds from the file's start.
struct TimedPicture {
    QImage picture;
    double seconds = 0;
    double duration = 0;  // how long it stays, as the file says (0: unknown)
};

// Reads the pictures of one video file in order. Throws MediaError when the file cannot be
// opened, holds no video (an attached picture such as an audio file's cover art is not
// video) or cannot be decoded.
class VideoInput {
public:
    // interrupted is asked while the file blocks (true stops the reading: it fails with a
    // MediaError); notice is told, once, when pictures of another size are scaled in.
    explicit VideoInput(const std::string& path, std::function<bool()> interrupted = {},
                        std::function<void(const std::string&)> notice = {});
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
    void Open();
    void Convert(const AVFrame* f, QImage& picture);

    std::string path_;
    std::function<bool()> interrupted_;
    std::function<void(const std::string&)> notice_;
    bool noticed_ = false;
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace recplay
