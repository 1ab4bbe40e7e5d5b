#include "writer/layer3encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <memory>
#include <stdexcept>

#include "platform/layer3frames.h"

namespace recplay {

namespace {

struct ContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Collects every packet the encoder has ready.
void Drain(AVCodecContext* context, AVPacket* packet, std::vector<uint8_t>& out) {
    int r;
    while ((r = avcodec_receive_packet(context, packet)) == 0) {
        out.insert(out.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
        throw std::runtime_error("Layer III encoder: encoding failed");
}

}  // namespace

int32_t DefaultLayer3BitRate(const WaveFormat& pcmFormat) {
    const uint32_t rate = pcmFormat.nSamplesPerSec;
    const int32_t perChannel = rate >= 32000 ? 64000 : rate >= 16000 ? 32000 : 16000;
    return perChannel * pcmFormat.nChannels;
}

std::vector<std::vector<uint8_t>> EncodeLayer3Frames(const WaveFormat& pcmFormat,
                                                     std::span<const uint8_t> pcm,
                                                     int32_t bitRate) {
    const int channels = pcmFormat.nChannels;
    if (pcmFormat.wFormatTag != kWaveFormatPcm || pcmFormat.wBitsPerSample != 16 || channels < 1 ||
        channels > 2 || pcmFormat.nBlockAlign != channels * 2 || pcmFormat.nSamplesPerSec == 0 ||
        pcm.size() % pcmFormat.nBlockAlign != 0 || bitRate <= 0)
        throw std::invalid_argument("Layer III encoder: 16-bit PCM of one or two channels");

    const AVCodec* codec = avcodec_find_encoder_by_name("libmp3lame");
    if (!codec) throw std::runtime_error("Layer III encoder: libmp3lame is not available");
    std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!context || !frame || !packet) throw std::runtime_error("Layer III encoder: out of memory");
    context->sample_rate = static_cast<int>(pcmFormat.nSamplesPerSec);
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_fmt = AV_SAMPLE_FMT_S16P;
    context->bit_rate = bitRate;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw std::runtime_error("Layer III encoder: the encoder does not open with this format");

    std::vector<uint8_t> coded;
    const size_t total = pcm.size() / pcmFormat.nBlockAlign;
    const size_t step = context->frame_size > 0 ? static_cast<size_t>(context->frame_size) : 1152;
    for (size_t at = 0; at < total; at += step) {
        const size_t n = std::min(step, total - at);
        frame->nb_samples = static_cast<int>(n);
        frame->format = context->sample_fmt;
        frame->sample_rate = context->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0)
            throw std::runtime_error("Layer III encoder: out of memory");
        for (int ch = 0; ch < channels; ++ch) {
            auto* plane = reinterpret_cast<int16_t*>(frame->data[ch]);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* s = pcm.data() + ((at + i) * channels + ch) * 2;
                plane[i] = static_cast<int16_t>(s[0] | (s[1] << 8));
            }
        }
        frame->pts = static_cast<int64_t>(at);
        const int sent = avcodec_send_frame(context.get(), frame.get());
        av_frame_unref(frame.get());
        if (sent < 0) throw std::runtime_error("Layer III encoder: encoding failed");
        Drain(context.get(), packet.get(), coded);
    }
    if (avcodec_send_frame(context.get(), nullptr) < 0)
        throw std::runtime_error("Layer III encoder: encoding failed");
    Drain(context.get(), packet.get(), coded);

    std::vector<std::vector<uint8_t>> frames;
    size_t end = 0;
    for (const Layer3Frame& f : FindLayer3Frames(coded)) {
        if (f.offset != end) break;
        frames.emplace_back(coded.begin() + f.offset,
                            coded.begin() + f.offset + f.header.frameBytes);
        end = f.offset + f.header.frameBytes;
    }
    if (end != coded.size())
        throw std::runtime_error("Layer III encoder: the output is not whole Layer III frames");
    return frames;
}

}  // namespace recplay
