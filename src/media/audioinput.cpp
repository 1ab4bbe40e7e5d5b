#include "media/audioinput.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "media/avhelpers.h"

namespace recplay {

namespace {

struct Resampler {
    SwrContext* p = nullptr;
    ~Resampler() { swr_free(&p); }
};

}  // namespace

bool IsLayer3SampleRate(int rate) {
    for (int r : {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})
        if (r == rate) return true;
    return false;
}

std::optional<PcmSound> ReadSound(const std::string& path, double from, std::optional<double> to) {
    InputContext input;
    OpenInput(path, input);
    const int index = av_find_best_stream(input.p, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) return std::nullopt;
    const AVStream* stream = input.p->streams[index];
    for (unsigned i = 0; i < input.p->nb_streams; ++i)
        if (static_cast<int>(i) != index) input.p->streams[i]->discard = AVDISCARD_ALL;
    CodecContext codec;
    try {
        OpenDecoder(stream, codec);
    } catch (const MediaError& e) {
        throw MediaError(path + ": " + e.what());
    }
    if (codec.p->sample_rate < 1 || codec.p->ch_layout.nb_channels < 1)
        throw MediaError(path + ": the audio track has no sample rate or channels");

    PcmSound sound;
    sound.sampleRate = IsLayer3SampleRate(codec.p->sample_rate) ? codec.p->sample_rate : 44100;
    sound.channels = std::min(2, codec.p->ch_layout.nb_channels);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, sound.channels);
    Resampler resampler;
    AvCheck(swr_alloc_set_opts2(&resampler.p, &outLayout, AV_SAMPLE_FMT_S16, sound.sampleRate,
                                &codec.p->ch_layout, codec.p->sample_fmt, codec.p->sample_rate, 0,
                                nullptr),
            path + ": the sound cannot be converted");
    AvCheck(swr_init(resampler.p), path + ": the sound cannot be converted");

    const int64_t fileStart = input.p->start_time;
    const double origin =
        fileStart == AV_NOPTS_VALUE ? 0 : std::max(0.0, double(fileStart) / AV_TIME_BASE);
    // Every output sample carries its time: samples before `from` are dropped, from `to` on
    // the reading stops. The first decoded frame's time places the whole track.
    std::optional<double> trackStart;
    int64_t produced = 0;  // output frames made so far (before dropping)
    const int64_t firstKept = std::llround(from * sound.sampleRate);
    const std::optional<int64_t> endKept =
        to ? std::optional<int64_t>(std::llround(*to * sound.sampleRate)) : std::nullopt;
    std::vector<int16_t> chunk;

    Packet packet;
    Frame frame;
    auto take = [&](const AVFrame* f) {
        const int capacity = swr_get_out_samples(resampler.p, f ? f->nb_samples : 0);
        if (capacity <= 0) return;
        chunk.resize(static_cast<size_t>(capacity) * sound.channels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(chunk.data())};
        const int made =
            AvCheck(swr_convert(resampler.p, out, capacity,
                                f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                                f ? f->nb_samples : 0),
                    path + ": the sound cannot be converted");
        if (!trackStart) trackStart = 0;
        const int64_t base = std::llround(*trackStart * sound.sampleRate) + produced;
        for (int i = 0; i < made; ++i) {
            const int64_t at = base + i;
            if (at < firstKept || (endKept && at >= *endKept)) continue;
            // A track that begins after `from` begins with silence, so that it stays in step.
            if (sound.samples.empty() && at > firstKept)
                sound.samples.assign(static_cast<size_t>(at - firstKept) * sound.channels, 0);
            sound.samples.insert(sound.samples.end(), chunk.begin() + i * sound.channels,
                                 chunk.begin() + (i + 1) * sound.channels);
        }
        produced += made;
    };
    auto drain = [&]() {
        for (;;) {
            const int got = avcodec_receive_frame(codec.p, frame.p);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            AvCheck(got, path + ": the sound cannot be decoded");
            if (!trackStart) {
                const int64_t pts = frame.p->best_effort_timestamp;
                trackStart = pts == AV_NOPTS_VALUE
                                 ? 0.0
                                 : std::max(0.0, pts * av_q2d(stream->time_base) - origin);
            }
            take(frame.p);
            av_frame_unref(frame.p);
        }
    };
    for (;;) {
        if (endKept && trackStart &&
            std::llround(*trackStart * sound.sampleRate) + produced >= *endKept)
            break;
        const int read = av_read_frame(input.p, packet.p);
        if (read == AVERROR_EOF) break;
        AvCheck(read, path + ": cannot be read");
        if (packet.p->stream_index == index) {
            const int sent = avcodec_send_packet(codec.p, packet.p);
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                av_packet_unref(packet.p);
                AvCheck(sent, path + ": the sound cannot be decoded");
            }
        }
        av_packet_unref(packet.p);
        drain();
    }
    avcodec_send_packet(codec.p, nullptr);
    drain();
    take(nullptr);  // what the resampler still holds
    return sound;
}

}  // namespace recplay
