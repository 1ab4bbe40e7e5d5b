/*
 * Wraps the libav calls that open media and turns their failures into MediaError carrying libav's
 * own text. OpenInput opens and probes a file, optionally with an interrupt callback.
 * OpenOnlyStream then discards every other stream and opens a decoder for the chosen one, so it
 * needs an input opened by OpenInput. StartSeconds and SeekBefore convert between seconds of the
 * file and stream time stamps.
 */
#include "media/avhelpers.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace recplay {

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int AvCheck(int code, const std::string& what) {
    if (code < 0) throw MediaError(what + ": " + AvErrorText(code));
    return code;
}

namespace {

// libavformat calls this while it blocks, and a nonzero result makes the pending operation fail.
// opaque is the pointer stored in OpenInput, so that std::function must outlive the input context.
int AskInterrupted(void* opaque) {
    const auto& interrupted = *static_cast<const std::function<bool()>*>(opaque);
    return interrupted() ? 1 : 0;
}

}  // namespace

void OpenInput(const std::string& path, InputContext& input,
               const std::function<bool()>* interrupted) {
    // libavformat reads a folder or an empty file in its own words; say it plainly first. A
    // name that is no file may still be a pattern of numbered pictures (shot-%04d.png).
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    // errno is kept here before later calls can overwrite it. It explains a failed open only when
    // stat found nothing, since a pattern name may still open.
    const int missing = exists ? 0 : errno;
    if (exists && S_ISDIR(info.st_mode)) throw MediaError(path + ": is a folder, not a video");
    if (exists && S_ISREG(info.st_mode) && info.st_size == 0) throw MediaError(path + ": is empty");
    av_log_set_level(AV_LOG_ERROR);
    input.p = avformat_alloc_context();
    if (!input.p) throw std::bad_alloc();
    // Set before the input is opened: opening a FIFO or a file on a stalled mount blocks too.
    if (interrupted && *interrupted)
        input.p->interrupt_callback = {AskInterrupted, const_cast<std::function<bool()>*>(interrupted)};
    const int opened = avformat_open_input(&input.p, path.c_str(), nullptr, nullptr);
    if (opened < 0 && !exists)
        throw MediaError(path + ": cannot be read: " + std::strerror(missing));
    AvCheck(opened, path + ": cannot be read");
    AvCheck(avformat_find_stream_info(input.p, nullptr), path + ": cannot be read");
}

void OpenDecoder(const AVStream* stream, CodecContext& codec) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        throw MediaError(std::string("no decoder for ") +
                         avcodec_get_name(stream->codecpar->codec_id));
    codec.p = avcodec_alloc_context3(decoder);
    if (!codec.p) throw std::bad_alloc();
    AvCheck(avcodec_parameters_to_context(codec.p, stream->codecpar),
            "the decoder cannot be set up");
    codec.p->pkt_timebase = stream->time_base;
    codec.p->thread_count = 1;
    AvCheck(avcodec_open2(codec.p, decoder, nullptr),
            std::string("the ") + decoder->name + " decoder cannot open");
}

}  // namespace recplay

namespace recplay {

void OpenOnlyStream(const std::string& path, InputContext& input, int index, CodecContext& codec) {
    for (unsigned i = 0; i < input.p->nb_streams; ++i)
        if (static_cast<int>(i) != index) input.p->streams[i]->discard = AVDISCARD_ALL;
    try {
        OpenDecoder(input.p->streams[index], codec);
    } catch (const MediaError& e) {
        throw MediaError(path + ": " + e.what());
    }
}

double StartSeconds(const AVFormatContext* input) {
    // A negative start time clamps to 0. For example, a start_time of 1400000 with AV_TIME_BASE
    // 1000000 gives 1.4 seconds.
    return input->start_time == AV_NOPTS_VALUE
               ? 0
               : std::max(0.0, double(input->start_time) / AV_TIME_BASE);
}

bool SeekBefore(AVFormatContext* input, int index, double seconds) {
    // For example, with a time base of 1/1000 and a start of 0.5 s, seeking to 2 s gives ts 2500.
    const double target =
        (seconds + StartSeconds(input)) / av_q2d(input->streams[index]->time_base);
    // An infinite or huge target is refused before the cast to int64_t.
    if (!std::isfinite(target) || target >= double(INT64_MAX / 2)) return false;
    const auto ts = static_cast<int64_t>(target);
    // The window runs from INT64_MIN to ts, so the seek lands at or before the target. False when
    // libav cannot seek.
    return avformat_seek_file(input, index, INT64_MIN, ts, ts, 0) >= 0;
}

}  // namespace recplay
