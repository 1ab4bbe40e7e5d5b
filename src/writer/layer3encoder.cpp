/*
 * Feeds interleaved 16-bit PCM to libavcodec's libmp3lame encoder and hands each Layer III frame
 * to a caller's sink. Add buffers samples in State::held until a whole step is there, and
 * EncodeHeld splits them into planar channels and sends them. Drain pulls ready packets and splits
 * them into contiguous frames. Finish sends the partial step and the end signal, after which Add
 * throws.
 */
#include "writer/layer3encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <stdexcept>

#include "platform/layer3frames.h"

namespace recplay {

namespace {

// These deleters release the libavcodec objects through their free functions, which take the
// pointer's address.
struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

struct Layer3Encoder::State {
    std::unique_ptr<AVCodecContext, ContextFree> context;
    std::unique_ptr<AVFrame, FrameFree> frame;
    std::unique_ptr<AVPacket, PacketFree> packet;
    FrameSink frames;
    int channels = 0;
    size_t step = 0;            // samples per channel the encoder takes at a time
    std::vector<uint8_t> held;  // interleaved samples short of a whole step
    // The time stamp is counted in samples per channel and advanced by each frame's sample count.
    int64_t pts = 0;
    bool finished = false;
};

int32_t DefaultLayer3BitRate(const WaveFormat& pcmFormat) {
    const uint32_t rate = pcmFormat.nSamplesPerSec;
    // For example, 44100 samples per second in stereo give 64000 × 2 = 128000 bits per second, and
    // 22050 mono gives 32000.
    const int32_t perChannel = rate >= 32000 ? 64000 : rate >= 16000 ? 32000 : 16000;
    return perChannel * pcmFormat.nChannels;
}

Layer3Encoder::Layer3Encoder(const WaveFormat& pcmFormat, int32_t bitRate, FrameSink frames)
    : s_(std::make_unique<State>()) {
    const int channels = pcmFormat.nChannels;
    // Only 16-bit PCM of one or two channels with 2 bytes per channel per block is accepted,
    // matching how EncodeHeld reads the samples.
    if (pcmFormat.wFormatTag != kWaveFormatPcm || pcmFormat.wBitsPerSample != 16 || channels < 1 ||
        channels > 2 || pcmFormat.nBlockAlign != channels * 2 || pcmFormat.nSamplesPerSec == 0 ||
        bitRate <= 0)
        throw std::invalid_argument("Layer III encoder: 16-bit PCM of one or two channels");

    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) throw std::runtime_error("Layer III encoder: libmp3lame is not available");
    s_->context.reset(avcodec_alloc_context3(codec));
    s_->frame.reset(av_frame_alloc());
    s_->packet.reset(av_packet_alloc());
    if (!s_->context || !s_->frame || !s_->packet)
        throw std::runtime_error("Layer III encoder: out of memory");
    AVCodecContext* context = s_->context.get();
    context->sample_rate = static_cast<int>(pcmFormat.nSamplesPerSec);
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_fmt = AV_SAMPLE_FMT_S16P;
    context->bit_rate = bitRate;
    if (avcodec_open2(context, codec, nullptr) < 0)
        throw std::runtime_error("Layer III encoder: the encoder does not open with this format");
    s_->frames = std::move(frames);
    s_->channels = channels;
    // frame_size is the number of samples per channel the encoder takes at a time. 1152 is used
    // when it reports none.
    s_->step = context->frame_size > 0 ? static_cast<size_t>(context->frame_size) : 1152;
}

Layer3Encoder::~Layer3Encoder() = default;

int32_t Layer3Encoder::SamplesPerFrame() const {
    return static_cast<int32_t>(s_->step);
}

int32_t Layer3Encoder::DelaySamples() const {
    return s_->context->initial_padding;
}

void Layer3Encoder::Add(std::span<const uint8_t> pcm) {
    State& s = *s_;
    if (s.finished) throw std::logic_error("Layer III encoder: samples after the end");
    if (pcm.size() % (s.channels * 2) != 0)
        throw std::invalid_argument("Layer III encoder: 16-bit PCM of one or two channels");
    // Stereo with a step of 1152 gives 4608 bytes. Adding 5000 bytes to an empty buffer encodes
    // one step and keeps 392 bytes held.
    const size_t stepBytes = s.step * s.channels * 2;
    while (!pcm.empty()) {
        const size_t n = std::min(pcm.size(), stepBytes - s.held.size());
        s.held.insert(s.held.end(), pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(n));
        pcm = pcm.subspan(n);
        if (s.held.size() == stepBytes) EncodeHeld(s.step);
    }
}

void Layer3Encoder::Finish() {
    State& s = *s_;
    if (s.finished) return;
    s.finished = true;
    // The last partial step goes out with fewer samples, then a null frame tells the encoder to
    // flush.
    if (!s.held.empty()) EncodeHeld(s.held.size() / (s.channels * 2));
    if (avcodec_send_frame(s.context.get(), nullptr) < 0)
        throw std::runtime_error("Layer III encoder: encoding failed");
    Drain();
}

void Layer3Encoder::EncodeHeld(size_t samples) {
    State& s = *s_;
    AVFrame* frame = s.frame.get();
    frame->nb_samples = static_cast<int>(samples);
    frame->format = s.context->sample_fmt;
    frame->sample_rate = s.context->sample_rate;
    // The frame object is reused: its buffers are allocated here and released by av_frame_unref
    // after sending.
    if (av_channel_layout_copy(&frame->ch_layout, &s.context->ch_layout) < 0 ||
        av_frame_get_buffer(frame, 0) < 0)
        throw std::runtime_error("Layer III encoder: out of memory");
    for (int ch = 0; ch < s.channels; ++ch) {
        auto* plane = reinterpret_cast<int16_t*>(frame->data[ch]);
        for (size_t i = 0; i < samples; ++i) {
            const uint8_t* p = s.held.data() + (i * s.channels + ch) * 2;
            // Sample i of channel ch sits at byte (i × channels + ch) × 2, low byte first.
            plane[i] = static_cast<int16_t>(p[0] | (p[1] << 8));
        }
    }
    frame->pts = s.pts;
    s.pts += static_cast<int64_t>(samples);
    s.held.clear();
    const int sent = avcodec_send_frame(s.context.get(), frame);
    av_frame_unref(frame);
    if (sent < 0) throw std::runtime_error("Layer III encoder: encoding failed");
    Drain();
}

// Hands out the frames of every packet the encoder has ready; each packet is whole frames.
void Layer3Encoder::Drain() {
    State& s = *s_;
    int r;
    while ((r = avcodec_receive_packet(s.context.get(), s.packet.get())) == 0) {
        const std::span<const uint8_t> packet(s.packet->data, static_cast<size_t>(s.packet->size));
        size_t end = 0;
        for (const Layer3Frame& f : FindLayer3Frames(packet)) {
            // Frames must follow one another from the packet's start. A gap stops the loop and
            // leaves end short, which throws below after the frames before the gap have gone out.
            if (f.offset != end) break;
            s.frames(packet.subspan(f.offset, static_cast<size_t>(f.header.frameBytes)));
            end = f.offset + static_cast<size_t>(f.header.frameBytes);
        }
        av_packet_unref(s.packet.get());
        if (end != packet.size())
            throw std::runtime_error("Layer III encoder: the output is not whole Layer III frames");
    }
    // EAGAIN means the encoder wants more input and EOF means it is flushed. Either one ends the
    // drain normally.
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
        throw std::runtime_error("Layer III encoder: encoding failed");
}

std::vector<std::vector<uint8_t>> EncodeLayer3Frames(const WaveFormat& pcmFormat,
                                                     std::span<const uint8_t> pcm,
                                                     int32_t bitRate) {
    std::vector<std::vector<uint8_t>> frames;
    // The sink copies each frame because the span views packet memory that is released after the
    // sink returns.
    Layer3Encoder encoder(pcmFormat, bitRate, [&](std::span<const uint8_t> f) {
        frames.emplace_back(f.begin(), f.end());
    });
    encoder.Add(pcm);
    encoder.Finish();
    return frames;
}

}  // namespace recplay
