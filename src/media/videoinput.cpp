/*
 * Decodes one video stream of a file into RGB32 pictures with their times. Open picks the stream
 * and takes the picture size from the opened decoder. Next pulls packets through the decoder and
 * hands each frame to Convert, which keeps one swscale converter until a frame's layout or size
 * changes. SeekBefore uses Next to check where a seek landed and keeps that first picture in
 * State::pending for the following Next. When the seek fails or lands late, it calls Open again,
 * which replaces the whole State.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/videoinput.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "media/avhelpers.h"

namespace recplay {

namespace {

bool IsAttachedPicture(const AVStream* stream) {
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// The video stream to read: the library's best choice unless that is an attached picture
// (cover art), then the first other video stream; −1 when there is none.
int VideoStreamOf(AVFormatContext* input) {
    // An attached picture is itself a video stream to the library, so a best choice that is one
    // falls through to the scan below, which takes the first real video stream in file order.
    const int best = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (best >= 0 && !IsAttachedPicture(input->streams[best])) return best;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* s = input->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !IsAttachedPicture(s))
            return static_cast<int>(i);
    }
    return -1;
}

std::string Size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

// Open builds a new State each time, so a reopen after a failed seek starts with no converter, no
// pending picture and no time history; noticed_ lives outside State and survives it.
struct VideoInput::State {
    InputContext input;
    CodecContext codec;
    int stream = -1;
    int width = 0, height = 0;  // of every picture handed out: the first picture's
    Packet packet;
    Frame frame;
    // Built by Convert for the layout and size held in scaleFormat, scaleWidth and scaleHeight,
    // and rebuilt when any of them changes; freed by ~State.
    SwsContext* scale = nullptr;
    AVPixelFormat scaleFormat = AV_PIX_FMT_NONE;
    int scaleWidth = 0, scaleHeight = 0;  // the size of the pictures the converter takes
    QRect target;                         // where it puts them
    // draining: the demuxer is at its end and the decoder has had its null packet; ended: the
    // decoder has nothing more, so every later Next returns false at once.
    bool draining = false;
    bool ended = false;
    // The last time stamp handed out, in stream ticks; a picture without one gets lastPts + 1, or
    // 0 when it comes first, so times still grow.
    int64_t lastPts = AV_NOPTS_VALUE;
    bool guessedTime = false;             // the last picture came without a time stamp
    std::optional<TimedPicture> pending;  // decoded by SeekBefore, handed out by Next

    ~State() { sws_freeContext(scale); }
};

// A missing interrupted callback becomes one that never interrupts, so interrupted_ always holds a
// callable when its address goes to OpenInput.
VideoInput::VideoInput(const std::string& path, std::function<bool()> interrupted,
                       std::function<void(const std::string&)> notice)
    : path_(path),
      interrupted_(interrupted ? std::move(interrupted) : [] { return false; }),
      notice_(std::move(notice)) {
    Open();
}

void VideoInput::Open() {
    s_ = std::make_unique<State>();
    OpenInput(path_, s_->input, &interrupted_);
    AVFormatContext* input = s_->input.p;
    s_->stream = VideoStreamOf(input);
    if (s_->stream < 0) {
        // Telling a file with only cover art from one with nothing lets the message say why there
        // is no picture, and whether the picture belongs to sound.
        const bool attached = std::any_of(input->streams, input->streams + input->nb_streams,
                                          [](const AVStream* s) { return IsAttachedPicture(s); });
        if (attached)
            throw MediaError(path_ + ": holds no video, only a still picture attached to " +
                             (av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0
                                  ? "its sound (cover art)"
                                  : "the file (cover art)"));
        throw MediaError(path_ + ": holds no video");
    }
    OpenOnlyStream(path_, s_->input, s_->stream, s_->codec);
    // A size below 1 would leave Convert no target to scale into, so such a file is refused at
    // open.
    if (s_->codec.p->width < 1 || s_->codec.p->height < 1)
        throw MediaError(path_ + ": the video has no picture size");
    s_->width = s_->codec.p->width;
    s_->height = s_->codec.p->height;
}

VideoInput::~VideoInput() = default;

int VideoInput::Width() const {
    return s_->width;
}
int VideoInput::Height() const {
    return s_->height;
}

// avg_frame_rate first, then r_frame_rate; a rate with a zero or negative part counts as unknown.
// Example: 30000/1001 gives about 29.97.
double VideoInput::FrameRate() const {
    const AVStream* stream = s_->input.p->streams[s_->stream];
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) return 0;
    return av_q2d(rate);
}

// The container's duration is in AV_TIME_BASE units (microseconds): 90,500,000 gives 90.5 seconds.
double VideoInput::Duration() const {
    if (s_->input.p->duration <= 0) return 0;
    return double(s_->input.p->duration) / AV_TIME_BASE;
}

bool VideoInput::Lossless() const {
    const AVCodecDescriptor* d = avcodec_descriptor_get(s_->codec.p->codec_id);
    // A codec flagged both lossless and lossy, one with both kinds of mode, counts as not
    // lossless.
    return d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

bool VideoInput::SeekBefore(double seconds) {
    // A time at or before zero returns true at once, with no seek and no reset.
    if (seconds <= 0) return true;
    State& s = *s_;
    if (recplay::SeekBefore(s.input.p, s.stream, seconds)) {
        // After a successful seek, the decoder's buffered frames, the end flags and the time
        // history belong to the old position and are cleared.
        avcodec_flush_buffers(s.codec.p);
        s.draining = false;
        s.ended = false;
        s.lastPts = AV_NOPTS_VALUE;
        s.pending.reset();
        TimedPicture first;
        // The first picture after the seek must carry its own time stamp and lie at or before the
        // time asked, with 1e-6 of slack for rounding. Example: a seek to 12 s that lands on 11.5
        // s keeps that picture in pending; one at 12.4 s, or one with a guessed time, leads to a
        // reopen.
        if (Next(first) && !s.guessedTime && first.seconds <= seconds + 1e-6) {
            s.pending = std::move(first);
            return true;
        }
    }
    // The notice about picture sizes is not repeated after this reopen, since noticed_ is kept.
    Open();  // from the start: every picture, as without a seek
    return false;
}

void VideoInput::Convert(const AVFrame* f, QImage& picture) {
    State& s = *s_;
    const auto format = static_cast<AVPixelFormat>(f->format);
    if (!s.scale || format != s.scaleFormat || f->width != s.scaleWidth ||
        f->height != s.scaleHeight) {
        sws_freeContext(s.scale);
        s.scale = nullptr;
        // A frame of the first picture's size fills the whole picture; a frame of any other size
        // is fitted inside it.
        const bool sameSize = f->width == s.width && f->height == s.height;
        if (sameSize) {
            s.target = QRect(0, 0, s.width, s.height);
        } else {
            // The largest size of the picture's proportions that fits, centred.
            const double ratio = std::min(double(s.width) / f->width, double(s.height) / f->height);
            // Example: stream 1280 x 720, frame 640 x 640: ratio = min(2, 1.125) = 1.125, giving
            // 720 x 720 placed at x 280, y 0. The clamp keeps each side between 1 and the stream's
            // side.
            const int w = std::clamp(static_cast<int>(std::lround(f->width * ratio)), 1, s.width);
            const int h = std::clamp(static_cast<int>(std::lround(f->height * ratio)), 1, s.height);
            s.target = QRect((s.width - w) / 2, (s.height - h) / 2, w, h);
            // Only the first size change is reported; noticed_ is set even when no notice callback
            // was given.
            if (!noticed_ && notice_)
                notice_(path_ + ": the picture size changes from " + Size(s.width, s.height) +
                        " to " + Size(f->width, f->height) +
                        "; pictures of another size are scaled into " + Size(s.width, s.height) +
                        " with their proportions kept");
            noticed_ = true;
        }
        // Same size: a plain conversion of the pixel layout (exact for RGB inputs), with
        // subsampled colour interpolated back to every pixel.
        if (f->width > 0 && f->height > 0)
            s.scale = sws_getContext(f->width, f->height, format, s.target.width(),
                                     s.target.height(), AV_PIX_FMT_BGRA,
                                     sameSize ? SWS_BILINEAR : SWS_BICUBIC, nullptr, nullptr,
                                     nullptr);
        // av_get_pix_fmt_name can return null for an unknown format, hence the fallback text in
        // the message.
        const char* name = av_get_pix_fmt_name(format);
        // A frame with no size leaves scale null and ends here too.
        if (!s.scale)
            throw MediaError(path_ + ": a picture of " + Size(f->width, f->height) + " in " +
                             (name ? name : "an unknown layout") + " cannot be converted");
        // Recorded only once a converter exists; a failed build leaves scale null, so the next
        // frame tries again.
        s.scaleFormat = format;
        s.scaleWidth = f->width;
        s.scaleHeight = f->height;
    }
    // QImage's RGB32 is 0xffRRGGBB in native order: B, G, R, A bytes on this machine.
    if (picture.width() != s.width || picture.height() != s.height || !picture.isDetached())
        picture = QImage(s.width, s.height, QImage::Format_RGB32);
    // When the target is smaller than the picture, black fills the bars; a reused picture would
    // otherwise keep the previous frame's pixels there.
    if (s.target != picture.rect()) picture.fill(Qt::black);
    // The destination starts at the target's top-left pixel, 4 bytes per pixel, with the whole
    // picture's row stride so that rows stay inside the target; int64_t keeps the offset from
    // overflowing on large pictures.
    uint8_t* planes[4] = {picture.bits() + int64_t{s.target.y()} * picture.bytesPerLine() +
                              int64_t{s.target.x()} * 4,
                          nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(picture.bytesPerLine()), 0, 0, 0};
    // sws_scale returns the number of rows written; zero or less means nothing was converted.
    if (sws_scale(s.scale, f->data, f->linesize, 0, f->height, planes, strides) <= 0)
        throw MediaError(path_ + ": a picture of " + Size(f->width, f->height) +
                         " cannot be converted");
}

// The picture kept by SeekBefore comes first. Otherwise receive and send alternate: a decoded
// frame returns at once, EAGAIN asks for another packet, and the file's end sends one null packet
// so the decoder gives up what it holds.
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
            try {
                Convert(f, out.picture);
            } catch (...) {
                // The shared frame is released before rethrowing, so it holds no data from the
                // failed picture.
                av_frame_unref(f);
                throw;
            }
            // Example: time base 1/90000, pts 180000 and a file start of 0.5 s give 2.0 - 0.5 =
            // 1.5 s.
            const AVStream* stream = s.input.p->streams[s.stream];
            int64_t pts = f->best_effort_timestamp;
            // A guessed stamp is one tick after the last one, which need not match the real
            // spacing; guessedTime makes SeekBefore distrust such a picture.
            s.guessedTime = pts == AV_NOPTS_VALUE;
            if (pts == AV_NOPTS_VALUE) pts = s.lastPts == AV_NOPTS_VALUE ? 0 : s.lastPts + 1;
            s.lastPts = pts;
            // Times count from the file's start, as the sound's do.
            out.seconds = double(pts) * av_q2d(stream->time_base) - StartSeconds(s.input.p);
            // A packet duration of 0 or less leaves duration at 0, meaning unknown.
            out.duration =
                f->pkt_duration > 0 ? double(f->pkt_duration) * av_q2d(stream->time_base) : 0;
            av_frame_unref(f);
            return true;
        }
        if (got == AVERROR_EOF) {
            s.ended = true;
            break;
        }
        // EAGAIN only means the decoder wants input; any other error fails here with the decode
        // message.
        if (got != AVERROR(EAGAIN)) AvCheck(got, path_ + ": the video cannot be decoded");
        // While draining, EAGAIN cannot be answered with more input, so the stream counts as
        // ended.
        if (s.draining) {
            s.ended = true;
            break;
        }
        const int read = av_read_frame(s.input.p, s.packet.p);
        if (read == AVERROR_EOF) {
            // The next turn of the loop collects the frames the decoder still holds after this
            // null packet.
            s.draining = true;
            AvCheck(avcodec_send_packet(s.codec.p, nullptr), path_ + ": the video cannot be decoded");
            continue;
        }
        AvCheck(read, path_ + ": cannot be read");
        // Packets of other streams, such as the sound, are dropped.
        if (s.packet.p->stream_index == s.stream) {
            const int sent = avcodec_send_packet(s.codec.p, s.packet.p);
            // A damaged packet in the middle of a file costs its picture, not the whole job.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(s.packet.p);
                AvCheck(sent, path_ + ": the video cannot be decoded");
            }
        }
        // Every packet is released, used or not, so the one Packet can take the next read.
        av_packet_unref(s.packet.p);
    }
    return false;
}

}  // namespace recplay
