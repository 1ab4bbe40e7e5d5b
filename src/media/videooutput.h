#pragma once
// Writes a video file with libavformat: RGB32 pictures converted once with libswscale and
// coded with any libavcodec encoder, and 16-bit interleaved PCM resampled with
// libswresample for any audio encoder.

#include <QImage>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

namespace recplay {

struct VideoOutputOptions {
    std::string path;
    std::string name;         // the output's name in messages; empty: path
    std::string container;    // libavformat's short name; empty: chosen by the path's extension
    std::string videoCodec;   // an encoder's name: "libx264", "ffv1", "gif", ...; empty: sound only
    std::string pixelFormat;  // the encoder's input format: "yuv420p", "bgr0", "pal8", ...
    int width = 0;
    int height = 0;
    int frameRate = 10;  // the nominal rate; times are given per picture in milliseconds
    // A picture that would be shown less than this long (rounded up to ticks of the
    // container's clock) after the one before takes that one's place.
    int minimumPictureMs = 0;
    std::map<std::string, std::string>
        videoSettings;  // encoder options ("crf", "preset", "g", ...)
    int threads = 1;    // the video encoder's threads
    // Sound: none when audioCodec is empty.
    std::string audioCodec;
    int sampleRate = 0;  // of the PCM given
    int channels = 0;
    int audioBitRate = 0;  // 0: the encoder's default
};

// Throws MediaError when the file cannot be made or a codec is missing or refuses.
class VideoOutput {
public:
    explicit VideoOutput(const VideoOutputOptions& options);
    ~VideoOutput();
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;

    // A picture of the output's size shown from `milliseconds` on (times must increase). A
    // picture that falls within the same tick of the container's clock as the one before (a
    // GIF counts hundredths of a second), or within minimumPictureMs of it, takes that one's
    // place: the later picture is shown from the earlier time.
    void AddPicture(const QImage& picture, int64_t milliseconds);
    // PCM that follows the PCM given before (it starts at time 0).
    void AddSound(std::span<const int16_t> interleaved);
    // Flushes the encoders and completes the file; without it the file is incomplete.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace recplay
