/*
 * Encodes pictures and 16-bit PCM sound into one container file with libavformat and libavcodec.
 * The constructor builds a stream for each codec name given, writes the header and then derives
 * minimumTicks from the clock the muxer chose. AddPicture holds each picture back until a later
 * one shows it spans at least minimumTicks; EncodePicture then converts it, and Encode writes its
 * packets. AddSound resamples into a fifo and encodes the sound in frames of the encoder's size.
 * Finish encodes the held picture, drains both encoders and writes the trailer; it must come last,
 * and a second call does nothing.
 */
#include "media/videooutput.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "media/avhelpers.h"

namespace recplay {

namespace {

// Closes the file it opened, except for formats flagged AVFMT_NOFILE, and frees the context, so a
// constructor that throws midway leaves nothing open.
struct OutputContext {
    AVFormatContext* p = nullptr;
    ~OutputContext() {
        if (!p) return;
        if (p->pb && !(p->oformat->flags & AVFMT_NOFILE)) avio_closep(&p->pb);
        avformat_free_context(p);
    }
};

// The frame size used when the audio encoder sets none (frame_size 0), and the fifo's first
// capacity.
constexpr int kDefaultAudioFrame = 1024;

}  // namespace

struct VideoOutput::State {
    VideoOutputOptions o;
    OutputContext output;
    CodecContext video, audio;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    SwsContext* scale = nullptr;
    SwrContext* resample = nullptr;
    AVAudioFifo* fifo = nullptr;
    Frame frame, soundFrame;
    Packet packet;
    // The next sound frame's pts, counted in samples of the encoder's rate, since the sound time
    // base is 1/rate.
    int64_t audioPts = 0;
    bool finished = false;
    // The last picture given, held until a later one shows that it has ticks of its own.
    QImage held;
    // The held picture's time in milliseconds, the video encoder's time base.
    int64_t heldMs = 0;
    int64_t minimumTicks = 1;  // between two pictures, of the video stream's clock

    ~State() {
        sws_freeContext(scale);
        swr_free(&resample);
        if (fifo) av_audio_fifo_free(fifo);
    }

    // Messages name o.name when it is given, else the output path.
    std::string Where() const { return o.name.empty() ? o.path : o.name; }

    // The tick of the video stream's clock that a time in milliseconds falls in.
    int64_t Tick(int64_t milliseconds) const {
        // Example: encoder clock 1/1000 and stream clock 1/15360: 100 ms becomes tick 1536.
        return av_rescale_q(milliseconds, video.p->time_base, videoStream->time_base);
    }

    void EncodePicture(const QImage& picture, int64_t milliseconds);

    // Sends a frame (null: the end) and writes every packet the encoder gives back.
    void Encode(CodecContext& codec, AVStream* stream, AVFrame* f) {
        // The loop ends on EAGAIN, when the encoder wants more frames, or on EOF, once a null
        // frame has drained it.
        AvCheck(avcodec_send_frame(codec.p, f),
                Where() + ": the " + codec.p->codec->name + " encoder refused a frame");
        for (;;) {
            const int got = avcodec_receive_packet(codec.p, packet.p);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            AvCheck(got,
                    Where() + ": the " + std::string(codec.p->codec->name) + " encoder failed");
            // Without a duration a container ends the video at the last picture's start (an
            // MP4's edit list then hides that picture).
            if (packet.p->duration == 0 && stream == videoStream)
                packet.p->duration = std::max(1000 / o.frameRate, o.minimumPictureMs);
            // Packet times come in the encoder's time base (milliseconds for video, 1/rate for
            // sound) and are rescaled to the stream's, which the muxer may have set in
            // write_header.
            av_packet_rescale_ts(packet.p, codec.p->time_base, stream->time_base);
            packet.p->stream_index = stream->index;
            // Interleaved writing lets the muxer order video and sound packets by time.
            AvCheck(av_interleaved_write_frame(output.p, packet.p),
                    Where() + ": cannot be written");
        }
    }

    // Converts frames of interleaved PCM (null: what the resampler still holds) into the fifo.
    void Resample(const int16_t* pcm, int frames) {
        // The bound on what this call can produce, counting what the resampler already buffers; 0
        // means there is nothing to add.
        const int capacity = swr_get_out_samples(resample, frames);
        if (capacity <= 0) return;
        uint8_t** buffer = nullptr;
        AvCheck(av_samples_alloc_array_and_samples(&buffer, nullptr, o.channels, capacity,
                                                   audio.p->sample_fmt, 0),
                "the sound cannot be converted");
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(pcm)};
        // A null input with a count of 0 flushes the resampler's delayed samples.
        const int made =
            swr_convert(resample, buffer, capacity, pcm ? in : nullptr, pcm ? frames : 0);
        const int written =
            made > 0 ? av_audio_fifo_write(fifo, reinterpret_cast<void**>(buffer), made) : made;
        // The buffer is freed before the checks below, which can throw.
        av_freep(&buffer[0]);
        av_freep(&buffer);
        AvCheck(made, "the sound cannot be converted");
        if (written < made) throw MediaError(Where() + ": the sound cannot be buffered");
    }

    // Takes whole frames from the fifo, and with flush the rest too. Example: frame_size 1024 with
    // 2500 samples buffered gives two frames and leaves 452; at Finish these make a last frame of
    // 452 samples and 572 of silence.
    void EncodeSoundFrames(bool flush) {
        const int size = audio.p->frame_size > 0 ? audio.p->frame_size : kDefaultAudioFrame;
        while (av_audio_fifo_size(fifo) >= size || (flush && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(size, av_audio_fifo_size(fifo));
            av_frame_unref(soundFrame.p);
            // An encoder without a fixed frame size gets exactly the n samples left.
            soundFrame.p->nb_samples = audio.p->frame_size > 0 ? size : n;
            soundFrame.p->format = audio.p->sample_fmt;
            soundFrame.p->sample_rate = audio.p->sample_rate;
            AvCheck(av_channel_layout_copy(&soundFrame.p->ch_layout, &audio.p->ch_layout), Where());
            AvCheck(av_frame_get_buffer(soundFrame.p, 0), Where());
            // A short last frame of a fixed-size encoder is padded with silence.
            av_samples_set_silence(soundFrame.p->extended_data, 0, soundFrame.p->nb_samples,
                                   audio.p->ch_layout.nb_channels, audio.p->sample_fmt);
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(soundFrame.p->extended_data),
                                   n) != n)
                throw MediaError(Where() + ": the sound cannot be buffered");
            soundFrame.p->pts = audioPts;
            // Padding silence also advances the pts, since it counts every sample sent.
            audioPts += soundFrame.p->nb_samples;
            Encode(audio, audioStream, soundFrame.p);
        }
    }
};

VideoOutput::VideoOutput(const VideoOutputOptions& o) : s_(std::make_unique<State>()) {
    State& s = *s_;
    s.o = o;
    const std::string where = s.Where();
    // Sets the log level for the whole process: only the libraries' errors are logged.
    av_log_set_level(AV_LOG_ERROR);
    // With no container name, the format is guessed from the path.
    AvCheck(avformat_alloc_output_context2(&s.output.p, nullptr,
                                           o.container.empty() ? nullptr : o.container.c_str(),
                                           o.path.c_str()),
            where + ": no container for this name");

    if (!o.videoCodec.empty()) {
        const AVCodec* videoCodec = avcodec_find_encoder_by_name(o.videoCodec.c_str());
        if (!videoCodec) throw MediaError("the " + o.videoCodec + " encoder is not available");
        s.video.p = avcodec_alloc_context3(videoCodec);
        if (!s.video.p) throw std::bad_alloc();
        s.video.p->width = o.width;
        s.video.p->height = o.height;
        s.video.p->pix_fmt = av_get_pix_fmt(o.pixelFormat.c_str());
        if (s.video.p->pix_fmt == AV_PIX_FMT_NONE)
            throw MediaError("unknown pixel format " + o.pixelFormat);
        // Video pts are milliseconds, so AddPicture's times go in as they are.
        s.video.p->time_base = AVRational{1, 1000};
        s.video.p->framerate = AVRational{o.frameRate, 1};
        s.video.p->thread_count = std::max(1, o.threads);
        if (s.output.p->oformat->flags & AVFMT_GLOBALHEADER)
            s.video.p->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* settings = nullptr;
        // Entries the encoder does not use stay in the dictionary and are freed with it.
        for (const auto& [k, v] : o.videoSettings) av_dict_set(&settings, k.c_str(), v.c_str(), 0);
        const int opened = avcodec_open2(s.video.p, videoCodec, &settings);
        av_dict_free(&settings);
        AvCheck(opened, "the " + o.videoCodec + " encoder cannot open");
        s.videoStream = avformat_new_stream(s.output.p, nullptr);
        if (!s.videoStream) throw std::bad_alloc();
        s.videoStream->time_base = s.video.p->time_base;
        AvCheck(avcodec_parameters_from_context(s.videoStream->codecpar, s.video.p), where);
        // PAL8 pictures are copied with their palette in EncodePicture, so no converter is built
        // for them; every other format gets a converter from BGRA of the same size.
        if (s.video.p->pix_fmt != AV_PIX_FMT_PAL8)
            s.scale = sws_getContext(
                o.width, o.height, AV_PIX_FMT_BGRA, o.width, o.height, s.video.p->pix_fmt,
                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr);
        if (!s.scale && s.video.p->pix_fmt != AV_PIX_FMT_PAL8)
            throw MediaError("pictures cannot be converted to " + o.pixelFormat);
    }

    if (!o.audioCodec.empty()) {
        const AVCodec* audioCodec = avcodec_find_encoder_by_name(o.audioCodec.c_str());
        if (!audioCodec) throw MediaError("the " + o.audioCodec + " encoder is not available");
        s.audio.p = avcodec_alloc_context3(audioCodec);
        if (!s.audio.p) throw std::bad_alloc();
        // The PCM's rate when the encoder takes it, else the encoder's first.
        int rate = o.sampleRate;
        if (audioCodec->supported_samplerates) {
            rate = audioCodec->supported_samplerates[0];
            // Example: PCM at 44100 Hz and an encoder listing 48000 and 44100 keep 44100; an
            // encoder listing only 48000 gets 48000, and the resampler converts.
            for (const int* r = audioCodec->supported_samplerates; *r; ++r)
                if (*r == o.sampleRate) rate = *r;
        }
        s.audio.p->sample_rate = rate;
        // The encoder's first listed sample format, or S16 when it lists none.
        s.audio.p->sample_fmt =
            audioCodec->sample_fmts ? audioCodec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&s.audio.p->ch_layout, o.channels);
        s.audio.p->time_base = AVRational{1, rate};
        if (o.audioBitRate > 0) s.audio.p->bit_rate = o.audioBitRate;
        if (s.output.p->oformat->flags & AVFMT_GLOBALHEADER)
            s.audio.p->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AvCheck(avcodec_open2(s.audio.p, audioCodec, nullptr),
                "the " + o.audioCodec + " encoder cannot open");
        s.audioStream = avformat_new_stream(s.output.p, nullptr);
        if (!s.audioStream) throw std::bad_alloc();
        s.audioStream->time_base = s.audio.p->time_base;
        AvCheck(avcodec_parameters_from_context(s.audioStream->codecpar, s.audio.p), where);
        // The input is interleaved S16 at the PCM's rate in the default layout for o.channels; the
        // resampler converts layout, format and rate in one step.
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, o.channels);
        AvCheck(swr_alloc_set_opts2(&s.resample, &s.audio.p->ch_layout, s.audio.p->sample_fmt, rate,
                                    &inLayout, AV_SAMPLE_FMT_S16, o.sampleRate, 0, nullptr),
                "the sound cannot be converted");
        AvCheck(swr_init(s.resample), "the sound cannot be converted");
        // Holds converted samples between AddSound calls until a frame's worth has gathered.
        s.fifo = av_audio_fifo_alloc(s.audio.p->sample_fmt, o.channels, kDefaultAudioFrame);
        if (!s.fifo) throw std::bad_alloc();
    }

    if (!(s.output.p->oformat->flags & AVFMT_NOFILE))
        AvCheck(avio_open(&s.output.p->pb, o.path.c_str(), AVIO_FLAG_WRITE),
                where + ": cannot be written");
    // Example for the minimumTicks below: minimumPictureMs 20 and a stream clock of 1/90000 give
    // 1800 ticks; a clock of 1/25 rounds 0.5 up to 1 tick.
    AvCheck(avformat_write_header(s.output.p, nullptr), where + ": cannot be written");
    // The muxer has set the stream's clock.
    if (s.video.p)
        s.minimumTicks = std::max<int64_t>(1, av_rescale_q_rnd(o.minimumPictureMs, s.video.p->time_base,
                                                               s.videoStream->time_base, AV_ROUND_UP));
}

VideoOutput::~VideoOutput() = default;

// A picture closer than minimumTicks to the held one replaces it but keeps the held time, so no
// two encoded pictures share a tick of the stream's clock.
void VideoOutput::AddPicture(const QImage& picture, int64_t milliseconds) {
    State& s = *s_;
    if (!s.video.p) throw MediaError("a picture given to a file without video");
    if (picture.width() != s.o.width || picture.height() != s.o.height)
        throw MediaError("a picture of another size than the video's");
    if (!s.held.isNull()) {
        // Example: stream clock 1/25, minimumTicks 1, held at 0 ms: a picture at 10 ms is tick 0
        // and replaces it; one at 40 ms is tick 1, so the held picture is encoded at 0 ms.
        if (s.Tick(milliseconds) - s.Tick(s.heldMs) < s.minimumTicks) {
            s.held = picture;  // shown from the held picture's time
            return;
        }
        // The held picture goes to the encoder only once a later picture has shown that it gets
        // its own tick.
        s.EncodePicture(s.held, s.heldMs);
    }
    s.held = picture;
    s.heldMs = milliseconds;
}

void VideoOutput::State::EncodePicture(const QImage& picture, int64_t milliseconds) {
    AVFrame* f = frame.p;
    // The previous picture's buffers are released before new ones are allocated for this picture.
    av_frame_unref(f);
    f->format = video.p->pix_fmt;
    f->width = o.width;
    f->height = o.height;
    AvCheck(av_frame_get_buffer(f, 0), Where());
    if (video.p->pix_fmt == AV_PIX_FMT_PAL8) {
        // Palette pictures go in as they are: their indices and their colour table.
        if (picture.format() != QImage::Format_Indexed8 || picture.colorCount() > 256)
            throw MediaError("a palette video takes 8-bit palette pictures");
        // Rows are copied one by one because the frame's linesize and the picture's bytesPerLine
        // can differ; each row is o.width index bytes.
        for (int y = 0; y < o.height; ++y)
            std::memcpy(f->data[0] + int64_t(y) * f->linesize[0], picture.constScanLine(y),
                        size_t(o.width));
        // data[1] holds the PAL8 palette of 256 32-bit entries; entries the picture does not use
        // become opaque black.
        auto* entries = reinterpret_cast<uint32_t*>(f->data[1]);
        for (int i = 0; i < 256; ++i)
            entries[i] = i < picture.colorCount() ? picture.color(i) : 0xFF000000u;
    } else {
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        const uint8_t* planes[4] = {rgb.constBits(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(rgb.bytesPerLine()), 0, 0, 0};
        // sws_scale returns the rows written; anything short of the full height is a failure.
        if (sws_scale(scale, planes, strides, 0, o.height, f->data, f->linesize) != o.height)
            throw MediaError(Where() + ": a picture cannot be converted to " + o.pixelFormat);
    }
    // The video encoder's time base is milliseconds, so the picture's time is its pts.
    f->pts = milliseconds;
    Encode(video, videoStream, f);
}

void VideoOutput::AddSound(std::span<const int16_t> interleaved) {
    State& s = *s_;
    if (!s.audio.p || interleaved.empty()) return;
    // Frames are values divided by channels: 2048 interleaved values in stereo are 1024 frames.
    s.Resample(interleaved.data(), static_cast<int>(interleaved.size() / s.o.channels));
    s.EncodeSoundFrames(false);
}

void VideoOutput::Finish() {
    State& s = *s_;
    // finished is set before any step that can throw, so a Finish that fails is not run again.
    if (s.finished) return;
    s.finished = true;
    // The held picture must reach the encoder before the encoder is flushed.
    if (!s.held.isNull()) s.EncodePicture(s.held, s.heldMs);
    s.held = QImage();
    if (s.video.p) s.Encode(s.video, s.videoStream, nullptr);
    if (s.audio.p) {
        // The resampler's tail goes through the fifo before the audio encoder is flushed.
        s.Resample(nullptr, 0);
        s.EncodeSoundFrames(true);
        s.Encode(s.audio, s.audioStream, nullptr);
    }
    // The trailer comes after every packet of both streams.
    AvCheck(av_write_trailer(s.output.p), s.Where() + ": cannot be written");
    // Closing here reports a failed last write; avio_closep leaves pb null, so the OutputContext
    // destructor skips the close.
    if (s.output.p->pb) AvCheck(avio_closep(&s.output.p->pb), s.Where() + ": cannot be written");
}

}  // namespace recplay
