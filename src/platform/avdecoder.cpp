/*
 * Wraps one libavcodec decoder. DecodeExactly copies each packet into a padded buffer, sends it,
 * and drains every decoded frame through Emit. Emit reads samples as floats with SampleAt, matches
 * channel counts, and writes 16-bit values with PutSample. What the frames leave unfilled is
 * zeroed, so the output is always sampleFrames long.
 */
#include "platform/avdecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace recplay {

namespace {

// Sample i of channel ch of a decoded frame, scaled to −1 … 1.
float SampleAt(const AVFrame& f, int ch, int i) {
    // Interleaved formats step through one plane by this count; planar formats keep one plane per
    // channel in extended_data.
    const int channels = f.ch_layout.nb_channels;
    switch (f.format) {
        case AV_SAMPLE_FMT_FLTP:
            return reinterpret_cast<const float*>(f.extended_data[ch])[i];
        case AV_SAMPLE_FMT_FLT:
            return reinterpret_cast<const float*>(f.extended_data[0])[i * channels + ch];
        case AV_SAMPLE_FMT_S16P:
            return reinterpret_cast<const int16_t*>(f.extended_data[ch])[i] / 32768.0f;
        case AV_SAMPLE_FMT_S16:
            return reinterpret_cast<const int16_t*>(f.extended_data[0])[i * channels + ch] /
                   32768.0f;
        case AV_SAMPLE_FMT_S32P:
            return static_cast<float>(reinterpret_cast<const int32_t*>(f.extended_data[ch])[i] /
                                      2147483648.0);
        case AV_SAMPLE_FMT_S32:
            return static_cast<float>(
                reinterpret_cast<const int32_t*>(f.extended_data[0])[i * channels + ch] /
                2147483648.0);
        default:
            return 0.0f;
    }
}

void PutSample(uint8_t* out, float value) {
    // Rounds to the nearest integer, then clamps: 1.0 gives 32768, clamped to 32767, and -1.0
    // gives -32768.
    const long scaled = std::clamp(std::lrint(value * 32768.0f), -32768L, 32767L);
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(scaled));
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

// Lists the formats SampleAt reads. Emit writes nothing for any other format, leaving that space
// to the next frame or to the final silence.
bool KnownFormat(int format) {
    switch (format) {
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S32P:
        case AV_SAMPLE_FMT_S32:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::unique_ptr<AvDecoder> AvDecoder::Open(const char* name, int channels, int sampleRate) {
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    if (!codec) return nullptr;
    std::unique_ptr<AvDecoder> d(new AvDecoder);
    d->context_ = avcodec_alloc_context3(codec);
    d->packet_ = av_packet_alloc();
    d->frame_ = av_frame_alloc();
    if (!d->context_ || !d->packet_ || !d->frame_) return nullptr;
    // The layout and rate go into the context before avcodec_open2, so the decoder opens with
    // them.
    if (channels > 0) av_channel_layout_default(&d->context_->ch_layout, channels);
    if (sampleRate > 0) d->context_->sample_rate = sampleRate;
    if (avcodec_open2(d->context_, codec, nullptr) < 0) return nullptr;
    return d;
}

AvDecoder::~AvDecoder() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

void AvDecoder::Flush() {
    avcodec_flush_buffers(context_);
}

int32_t AvDecoder::Emit(int32_t limit, int channels, uint8_t* out) {
    const AVFrame& f = *frame_;
    const int have = f.ch_layout.nb_channels;
    if (have < 1 || !KnownFormat(f.format)) return 0;
    // limit is what remains of the caller's total, so a longer frame is cut, and at 0 nothing is
    // written.
    const int32_t n = std::min<int32_t>(limit, f.nb_samples);
    for (int32_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            float value;
            // Equal counts are copied. One channel from several takes the mean of the first two.
            // Otherwise the last existing channel repeats, so mono fills both sides of stereo.
            if (have == channels)
                value = SampleAt(f, ch, i);
            else if (channels == 1)
                value = (SampleAt(f, 0, i) + SampleAt(f, 1, i)) / 2;
            else
                value = SampleAt(f, std::min(ch, have - 1), i);
            PutSample(out + (static_cast<size_t>(i) * channels + ch) * 2, value);
        }
    }
    return n;
}

void AvDecoder::DecodeExactly(std::span<const uint8_t> packet, int32_t sampleFrames, int channels,
                              uint8_t* out) {
    const size_t frameBytes = static_cast<size_t>(channels) * 2;
    int32_t written = 0;
    // Zeroed padding after the bytes, which libavcodec may read past the end.
    input_.assign(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    if (!packet.empty()) std::memcpy(input_.data(), packet.data(), packet.size());
    packet_->data = input_.data();
    packet_->size = static_cast<int>(packet.size());
    if (avcodec_send_packet(context_, packet_) == 0) {
        while (avcodec_receive_frame(context_, frame_) == 0) {
            // Example: 1152 stereo frames make frameBytes 4; a decoder giving 1000 leaves 152 × 4
            // = 608 bytes for the final memset.
            written += Emit(sampleFrames - written, channels, out + written * frameBytes);
            av_frame_unref(frame_);
        }
    }
    // The packet must not keep pointing into input_, which the next call reassigns.
    packet_->data = nullptr;
    packet_->size = 0;
    std::memset(out + written * frameBytes, 0, (sampleFrames - written) * frameBytes);
}

}  // namespace recplay
