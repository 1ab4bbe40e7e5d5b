#pragma once
// Small helpers around FFmpeg's C interfaces: owners that free what the libraries allocate,
// and the text of an error code.

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace recplay {

// A media file that cannot be read or written as asked; what() says why, for the user.
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// FFmpeg's text for an error code.
std::string AvErrorText(int code);

// Throws MediaError "what: FFmpeg's reason" when code is negative; returns code otherwise.
int AvCheck(int code, const std::string& what);

// Owners of the libraries' objects.
struct InputContext {
    AVFormatContext* p = nullptr;
    InputContext() = default;
    InputContext(const InputContext&) = delete;
    InputContext& operator=(const InputContext&) = delete;
    ~InputContext() { avformat_close_input(&p); }
};
struct CodecContext {
    AVCodecContext* p = nullptr;
    CodecContext() = default;
    CodecContext(const CodecContext&) = delete;
    CodecContext& operator=(const CodecContext&) = delete;
    ~CodecContext() { avcodec_free_context(&p); }
};
// An object of the libraries made by its allocator and freed by its free function.
template <typename T, T* (*Allocate)(), void (*Free)(T**)>
struct Owned {
    T* p = Allocate();
    Owned() {
        if (!p) throw std::bad_alloc();
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { Free(&p); }
};
using Packet = Owned<AVPacket, av_packet_alloc, av_packet_free>;
using Frame = Owned<AVFrame, av_frame_alloc, av_frame_free>;

// Opens path with libavformat and reads its stream information; MediaError when it cannot.
// interrupted (when given, it must outlive the input) is asked while the input blocks in
// opening or reading: true makes the blocked step fail at once.
void OpenInput(const std::string& path, InputContext& input,
               const std::function<bool()>* interrupted = nullptr);

// A decoder for one stream of an open input; MediaError when there is none.
void OpenDecoder(const AVStream* stream, CodecContext& codec);

// A decoder for stream `index` of the input read from path, the demuxer told to pass over
// every other stream; MediaError naming path when there is no decoder.
void OpenOnlyStream(const std::string& path, InputContext& input, int index, CodecContext& codec);

// The input's start time in seconds (0 when it has none): the readers count times from it.
double StartSeconds(const AVFormatContext* input);

// Seeks stream `index` to its latest key packet at or before `seconds` (counted from the
// start time); false when the input cannot, its position then as it was.
bool SeekBefore(AVFormatContext* input, int index, double seconds);

}  // namespace recplay
