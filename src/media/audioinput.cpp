#include "media/audioinput.h"

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "media/avhelpers.h"
#include "platform/layer3frames.h"

namespace recplay {

namespace {

struct Resampler {
    SwrContext* p = nullptr;
    Resampler() = default;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler() { swr_free(&p); }
};

// The sample frames of silence handed out at a time before a late track.
constexpr int64_t kSilencePiece = 4096;

}  // namespace

struct SoundInput::State {
    std::string path;
    double from = 0;
    std::function<bool()> interrupted;
    InputContext input;
    CodecContext codec;
    int index = -1;
    const AVStream* stream = nullptr;
    double origin = 0;  // the file's start time: times count from it
    Packet packet;
    Frame frame;

    int rate = 0, channels = 0;  // of the output
    AVChannelLayout outLayout{};
    Resampler resampler;
    // What the resampler was made for; a frame of another kind makes it anew.
    AVChannelLayout inLayout{};
    int inFormat = -1, inRate = 0;

    bool seeked = false;
    bool draining = false, ended = false;
    std::optional<int64_t> base;  // the output index of the first sample made (from its time)
    int64_t produced = 0;         // output sample frames made so far
    int64_t firstKept = 0;        // the output index of the start time
    double lastFrameTime = -1;    // of the last decoded frame, in seconds of the file
    int64_t delivered = 0;        // sample frames handed out
    std::vector<int16_t> pending;  // decoded samples from index pendingAt on, not handed out
    size_t pendingRead = 0;        // samples of pending already handed out
    int64_t pendingAt = 0;         // the sample frame index of pending[pendingRead]
    bool anyKept = false;          // whether a sample at or after the start time came
    std::vector<int16_t> chunk;

    ~State() {
        av_channel_layout_uninit(&outLayout);
        av_channel_layout_uninit(&inLayout);
    }
};

SoundInput::SoundInput() : s_(std::make_unique<State>()) {}
SoundInput::~SoundInput() = default;

int SoundInput::SampleRate() const {
    return s_->rate;
}
int SoundInput::Channels() const {
    return s_->channels;
}
int64_t SoundInput::Delivered() const {
    return s_->delivered;
}

namespace {

// Opens the first audio track of path into s; false when there is none.
bool OpenTrack(auto& s) {
    OpenInput(s.path, s.input, &s.interrupted);
    s.index = av_find_best_stream(s.input.p, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (s.index < 0) return false;
    s.stream = s.input.p->streams[s.index];
    OpenOnlyStream(s.path, s.input, s.index, s.codec);
    if (s.codec.p->sample_rate < 1 || s.codec.p->ch_layout.nb_channels < 1)
        throw MediaError(s.path + ": the audio track has no sample rate or channels");
    s.origin = StartSeconds(s.input.p);
    return true;
}

}  // namespace

std::unique_ptr<SoundInput> SoundInput::Open(const std::string& path, double from,
                                             std::function<bool()> interrupted) {
    std::unique_ptr<SoundInput> sound(new SoundInput);
    State& s = *sound->s_;
    s.path = path;
    s.from = from;
    s.interrupted = interrupted ? std::move(interrupted) : [] { return false; };
    if (!OpenTrack(s)) return nullptr;
    s.rate = IsLayer3SampleRate(s.codec.p->sample_rate) ? s.codec.p->sample_rate : 44100;
    s.channels = std::min(2, s.codec.p->ch_layout.nb_channels);
    av_channel_layout_default(&s.outLayout, s.channels);
    s.firstKept = std::llround(from * s.rate);
    // Straight to the packet before the start time, where the file can seek; the samples
    // are placed from the first decoded frame's time as without a seek.
    if (from > 0 && SeekBefore(s.input.p, s.index, from)) {
        avcodec_flush_buffers(s.codec.p);
        s.seeked = true;
    }
    return sound;
}

namespace {

// Makes the resampler anew for frames of f's kind, first handing on what the old one holds.
template <typename State, typename Take>
void FitResampler(State& s, const AVFrame* f, Take take) {
    if (s.resampler.p && av_channel_layout_compare(&s.inLayout, &f->ch_layout) == 0 &&
        s.inFormat == f->format && s.inRate == f->sample_rate)
        return;
    if (s.resampler.p) take(nullptr);
    swr_free(&s.resampler.p);
    if (f->sample_rate < 1 || f->ch_layout.nb_channels < 1)
        throw MediaError(s.path + ": the audio track has no sample rate or channels");
    AvCheck(swr_alloc_set_opts2(&s.resampler.p, &s.outLayout, AV_SAMPLE_FMT_S16, s.rate,
                                const_cast<AVChannelLayout*>(&f->ch_layout),
                                static_cast<AVSampleFormat>(f->format),
                                f->sample_rate, 0, nullptr),
            s.path + ": the sound cannot be converted");
    AvCheck(swr_init(s.resampler.p), s.path + ": the sound cannot be converted");
    av_channel_layout_uninit(&s.inLayout);
    AvCheck(av_channel_layout_copy(&s.inLayout, &f->ch_layout),
            s.path + ": the sound cannot be converted");
    s.inFormat = f->format;
    s.inRate = f->sample_rate;
}

}  // namespace

void SoundInput::Reopen() {
    State& s = *s_;
    avcodec_free_context(&s.codec.p);
    avformat_close_input(&s.input.p);
    s.seeked = s.draining = s.ended = false;
    OpenTrack(s);
}

bool SoundInput::HasSoundBetween(double from, double to) {
    State& s = *s_;
    while (!s.ended && s.lastFrameTime < from) DecodeMore();
    return s.lastFrameTime >= from && s.lastFrameTime < to;
}

void SoundInput::ReadTo(int64_t count, const Sink& sink) {
    State& s = *s_;
    while (s.delivered < count) {
        const int64_t inPending =
            static_cast<int64_t>((s.pending.size() - s.pendingRead) / size_t(s.channels));
        if (s.delivered < s.pendingAt) {
            // Silence before a track that begins after the start time.
            const int64_t n =
                std::min({s.pendingAt - s.delivered, count - s.delivered, kSilencePiece});
            s.chunk.assign(static_cast<size_t>(n * s.channels), 0);
            sink(s.chunk);
            s.delivered += n;
        } else if (inPending > 0) {
            const int64_t n = std::min(inPending, count - s.delivered);
            sink(std::span(s.pending).subspan(s.pendingRead, static_cast<size_t>(n * s.channels)));
            s.pendingRead += static_cast<size_t>(n * s.channels);
            s.delivered += n;
            s.pendingAt += n;
        } else if (s.ended) {
            return;
        } else {
            DecodeMore();
        }
    }
}

void SoundInput::DecodeMore() {
    State& s = *s_;
    // What was handed out goes first, so that pending holds only what is ahead.
    if (s.pendingRead > 0) {
        s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<ptrdiff_t>(s.pendingRead));
        s.pendingRead = 0;
    }
    const size_t before = s.pending.size();
    auto take = [&](const AVFrame* f) {
        const int capacity = swr_get_out_samples(s.resampler.p, f ? f->nb_samples : 0);
        if (capacity <= 0) return;
        s.chunk.resize(static_cast<size_t>(capacity) * s.channels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(s.chunk.data())};
        const int made =
            AvCheck(swr_convert(s.resampler.p, out, capacity,
                                f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                f ? f->nb_samples : 0),
                    s.path + ": the sound cannot be converted");
        if (!s.base) s.base = 0;
        // Output index of the first sample made here, and of the start time.
        const int64_t first = *s.base + s.produced;
        s.produced += made;
        const int64_t skip = std::max<int64_t>(0, s.firstKept - first);
        if (skip >= made) return;
        if (!s.anyKept) {
            s.anyKept = true;
            s.pendingAt = first + skip - s.firstKept;  // after a late track's silence
        }
        s.pending.insert(s.pending.end(), s.chunk.begin() + skip * s.channels,
                         s.chunk.begin() + static_cast<ptrdiff_t>(made) * s.channels);
    };
    while (s.pending.size() == before && !s.ended) {
        const int got = avcodec_receive_frame(s.codec.p, s.frame.p);
        if (got == 0) {
            AVFrame* f = s.frame.p;
            const int64_t pts = f->best_effort_timestamp;
            const double time = pts == AV_NOPTS_VALUE
                                    ? s.lastFrameTime + (s.lastFrameTime < 0 ? 1 : 0)
                                    : pts * av_q2d(s.stream->time_base) - s.origin;
            if (!s.base) {
                if (s.seeked && (pts == AV_NOPTS_VALUE || time > s.from + 0.05)) {
                    // The seek cannot place the track (no time, or past the start time):
                    // from the file's start, as without a seek.
                    av_frame_unref(f);
                    Reopen();
                    continue;
                }
                // The first frame places the whole track.
                s.base = std::llround(std::max(0.0, time) * s.rate);
            }
            s.lastFrameTime = pts == AV_NOPTS_VALUE && s.lastFrameTime >= 0
                                  ? s.lastFrameTime + double(f->nb_samples) / f->sample_rate
                                  : std::max(0.0, time);
            FitResampler(s, f, take);
            take(f);
            av_frame_unref(f);
            continue;
        }
        if (got == AVERROR_EOF) {
            if (s.resampler.p) take(nullptr);  // what the resampler still holds
            s.ended = true;
            break;
        }
        if (got != AVERROR(EAGAIN)) AvCheck(got, s.path + ": the sound cannot be decoded");
        if (s.draining) {
            s.ended = true;
            break;
        }
        const int read = av_read_frame(s.input.p, s.packet.p);
        if (read == AVERROR_EOF) {
            s.draining = true;
            avcodec_send_packet(s.codec.p, nullptr);
            continue;
        }
        AvCheck(read, s.path + ": cannot be read");
        if (s.packet.p->stream_index == s.index) {
            const int sent = avcodec_send_packet(s.codec.p, s.packet.p);
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(s.packet.p);
                AvCheck(sent, s.path + ": the sound cannot be decoded");
            }
        }
        av_packet_unref(s.packet.p);
    }
}

std::optional<PcmSound> ReadSound(const std::string& path, double from, std::optional<double> to) {
    const std::unique_ptr<SoundInput> input = SoundInput::Open(path, from);
    if (!input) return std::nullopt;
    PcmSound sound;
    sound.sampleRate = input->SampleRate();
    sound.channels = input->Channels();
    const int64_t count = to ? std::max<int64_t>(0, std::llround((*to - from) * sound.sampleRate))
                             : std::numeric_limits<int64_t>::max();
    input->ReadTo(count, [&](std::span<const int16_t> samples) {
        sound.samples.insert(sound.samples.end(), samples.begin(), samples.end());
    });
    return sound;
}

}  // namespace recplay
