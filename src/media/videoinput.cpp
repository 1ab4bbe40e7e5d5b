#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/videoinput.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "media/avhelpers.h"

namespace recplay {

struct VideoInput::State {
    std::string path;
    InputContext input;
    CodecContext codec;
    int stream = -1;
    Packet packet;
    Frame frame;
    SwsContext* scale = nullptr;
    AVPixelFormat scaleFormat = AV_PIX_FMT_NONE;
    bool draining = false;
    bool ended = false;
    int64_t lastPts = AV_NOPTS_VALUE;
    bool guessedTime = false;             // the last picture came without a time stamp
    std::optional<TimedPicture> pending;  // decoded by SeekBefore, handed out by Next

    ~State() { sws_freeContext(scale); }
};

VideoInput::VideoInput(const std::string& path) {
    Open(path);
}

void VideoInput::Open(const std::string& path) {
    s_ = std::make_unique<State>();
    s_->path = path;
    OpenInput(path, s_->input);
    s_->stream = av_find_best_stream(s_->input.p, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s_->stream < 0) throw MediaError(path + ": holds no video");
    const AVStream* stream = s_->input.p->streams[s_->stream];
    for (unsigned i = 0; i < s_->input.p->nb_streams; ++i)
        if (static_cast<int>(i) != s_->stream) s_->input.p->streams[i]->discard = AVDISCARD_ALL;
    try {
        OpenDecoder(stream, s_->codec);
    } catch (const MediaError& e) {
        throw MediaError(path + ": " + e.what());
    }
    if (s_->codec.p->width < 1 || s_->codec.p->height < 1)
        throw MediaError(path + ": the video has no picture size");
}

VideoInput::~VideoInput() = default;

int VideoInput::Width() const {
    return s_->codec.p->width;
}
int VideoInput::Height() const {
    return s_->codec.p->height;
}

double VideoInput::FrameRate() const {
    const AVStream* stream = s_->input.p->streams[s_->stream];
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_q2d(rate);
}

double VideoInput::Duration() const {
    if (s_->input.p->duration <= 0) return 0;
    return double(s_->input.p->duration) / AV_TIME_BASE;
}

bool VideoInput::Lossless() const {
    const AVCodecDescriptor* d = avcodec_descriptor_get(s_->codec.p->codec_id);
    return d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

bool VideoInput::SeekBefore(double seconds) {
    if (seconds <= 0) return true;
    State& s = *s_;
    const AVStream* stream = s.input.p->streams[s.stream];
    const int64_t fileStart = s.input.p->start_time;
    const double origin =
        fileStart == AV_NOPTS_VALUE ? 0 : std::max(0.0, double(fileStart) / AV_TIME_BASE);
    const double target = (seconds + origin) / av_q2d(stream->time_base);
    if (std::isfinite(target) && target < double(INT64_MAX / 2)) {
        const auto ts = static_cast<int64_t>(target);
        // Any key picture at or before ts; a failed seek leaves the position as it was.
        if (avformat_seek_file(s.input.p, s.stream, INT64_MIN, ts, ts, 0) >= 0) {
            avcodec_flush_buffers(s.codec.p);
            s.draining = false;
            s.ended = false;
            s.lastPts = AV_NOPTS_VALUE;
            s.pending.reset();
            TimedPicture first;
            if (Next(first) && !s.guessedTime && first.seconds <= seconds + 1e-6) {
                s.pending = std::move(first);
                return true;
            }
        }
    }
    Open(std::string(s.path));  // from the start: every picture, as without a seek
    return false;
}

bool VideoInput::Next(TimedPicture& out) {
    State& s = *s_;
    if (s.pending) {
        out = std::move(*s.pending);
        s.pending.reset();
        return true;
    }
    while (!s.ended) {
        const int got = avcodec_receive_frame(s.codec.p, s.frame.p);
        if (got == 0) {
            AVFrame* f = s.frame.p;
            if (f->width != s.codec.p->width || f->height != s.codec.p->height) {
                av_frame_unref(f);
                throw MediaError(s.path + ": the picture size changes inside the video");
            }
            const auto format = static_cast<AVPixelFormat>(f->format);
            if (!s.scale || format != s.scaleFormat) {
                sws_freeContext(s.scale);
                // Same size: a plain conversion of the pixel layout (exact for RGB inputs), with
                // subsampled colour interpolated back to every pixel.
                s.scale = sws_getContext(f->width, f->height, format, f->width, f->height,
                                         AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
                if (!s.scale)
                    throw MediaError(s.path + ": pictures in " + av_get_pix_fmt_name(format) +
                                     " cannot be converted");
                s.scaleFormat = format;
            }
            // QImage's RGB32 is 0xffRRGGBB in native order: B, G, R, A bytes on this machine.
            if (out.picture.width() != f->width || out.picture.height() != f->height ||
                out.picture.isDetached() == false)
                out.picture = QImage(f->width, f->height, QImage::Format_RGB32);
            uint8_t* planes[4] = {out.picture.bits(), nullptr, nullptr, nullptr};
            int strides[4] = {static_cast<int>(out.picture.bytesPerLine()), 0, 0, 0};
            sws_scale(s.scale, f->data, f->linesize, 0, f->height, planes, strides);
            const AVStream* stream = s.input.p->streams[s.stream];
            int64_t pts = f->best_effort_timestamp;
            s.guessedTime = pts == AV_NOPTS_VALUE;
            if (pts == AV_NOPTS_VALUE) pts = s.lastPts == AV_NOPTS_VALUE ? 0 : s.lastPts + 1;
            s.lastPts = pts;
            // Times count from the file's start, as the sound's do.
            const int64_t fileStart = s.input.p->start_time;
            const double origin =
                fileStart == AV_NOPTS_VALUE ? 0 : std::max(0.0, double(fileStart) / AV_TIME_BASE);
            out.seconds = double(pts) * av_q2d(stream->time_base) - origin;
            out.duration =
                f->pkt_duration > 0 ? double(f->pkt_duration) * av_q2d(stream->time_base) : 0;
            av_frame_unref(f);
            return true;
        }
        if (got == AVERROR_EOF) {
            s.ended = true;
            break;
        }
        if (got != AVERROR(EAGAIN)) AvCheck(got, s.path + ": the video cannot be decoded");
        if (s.draining) {
            s.ended = true;
            break;
        }
        const int read = av_read_frame(s.input.p, s.packet.p);
        if (read == AVERROR_EOF) {
            s.draining = true;
            AvCheck(avcodec_send_packet(s.codec.p, nullptr),
                    s.path + ": the video cannot be decoded");
            continue;
        }
        AvCheck(read, s.path + ": cannot be read");
        if (s.packet.p->stream_index == s.stream) {
            const int sent = avcodec_send_packet(s.codec.p, s.packet.p);
            // A damaged packet in the middle of a file costs its picture, not the whole job.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(s.packet.p);
                AvCheck(sent, s.path + ": the video cannot be decoded");
            }
        }
        av_packet_unref(s.packet.p);
    }
    return false;
}

}  // namespace recplay
