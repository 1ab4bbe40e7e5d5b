/*
 * Test helpers for checking decoded sound. ReferenceDecode feeds packets to a libavcodec decoder
 * and returns interleaved float samples. Samples16 unpacks little-endian bytes into 16-bit
 * samples. Correlation scores two sequences at a fixed lag. BestDelayedCorrelation picks the lag
 * using only the head of a, then scores the whole of a at that lag.
 */
#pragma once
// Reference decodes made directly with libavcodec, and the measures the codec tests compare
// decoded sound with.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <span>
#include <stdexcept>
#include <vector>

namespace recplay::test {

// Decodes the packets in order with a fresh decoder; interleaved samples scaled to −1 … 1.
inline std::vector<float> ReferenceDecode(const char* name, int channels, int sampleRate,
                                          const std::vector<std::span<const uint8_t>>& packets) {
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // Channel layout and rate are set only when nonzero, and before avcodec_open2, which reads
    // them when it opens the decoder.
    if (channels) av_channel_layout_default(&c->ch_layout, channels);
    if (sampleRate) c->sample_rate = sampleRate;
    if (!codec || avcodec_open2(c, codec, nullptr) < 0)
        throw std::runtime_error("no reference decoder");
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    std::vector<float> out;
    for (std::span<const uint8_t> packet : packets) {
        std::vector<uint8_t> padded(packet.begin(), packet.end());
        // libavcodec needs AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes after the input. The packet
        // size still counts only the real bytes.
        padded.resize(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        p->data = padded.data();
        p->size = static_cast<int>(packet.size());
        if (avcodec_send_packet(c, p) < 0) throw std::runtime_error("reference decode failed");
        // Takes every frame the packet made available; the loop stops once receive reports it
        // needs more input.
        while (avcodec_receive_frame(c, f) == 0) {
            const int ch = f->ch_layout.nb_channels;
            for (int i = 0; i < f->nb_samples; ++i)
                for (int k = 0; k < ch; ++k) {
                    // Planar float reads plane k at sample i. Packed S16 reads index i*ch+k and
                    // divides by 32768, so -32768 becomes exactly -1.
                    if (f->format == AV_SAMPLE_FMT_FLTP)
                        out.push_back(reinterpret_cast<const float*>(f->extended_data[k])[i]);
                    else if (f->format == AV_SAMPLE_FMT_S16)
                        out.push_back(reinterpret_cast<const int16_t*>(f->data[0])[i * ch + k] /
                                      32768.0f);
                    else
                        throw std::runtime_error("reference decode: unexpected sample format");
                }
            av_frame_unref(f);
        }
    }
    av_frame_free(&f);
    av_packet_free(&p);
    avcodec_free_context(&c);
    return out;
}

// Little-endian 16-bit samples.
inline std::vector<int16_t> Samples16(std::span<const uint8_t> bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return s;
}

// Pearson correlation of a[i] and b[i + lag] over the samples both have.
template <class A, class B>
double Correlation(const std::vector<A>& a, const std::vector<B>& b, size_t lag = 0) {
    // Overlap length: with a of 10, b of 8 and lag 3, n = min(10, 5) = 5. A lag at or past b's end
    // gives 0.
    const size_t n = b.size() > lag ? std::min(a.size(), b.size() - lag) : 0;
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = a[i], y = b[i + lag];
        sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
    }
    if (n == 0) return 0;
    // These are n times the covariance and variances; the factor cancels in the ratio.
    const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    // A constant sequence has zero variance and scores 0 instead of dividing by zero.
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

// The correlation of b with a at the delay of b (0 … maxLag samples, in steps) where the
// first `window` samples match best.
template <class A, class B>
double BestDelayedCorrelation(const std::vector<A>& a, const std::vector<B>& b, size_t maxLag,
                              size_t step = 1, size_t window = 16384) {
    const std::vector<A> head(a.begin(), a.begin() + std::min(window, a.size()));
    // -2 lies below any correlation, so the first lag always takes the lead. Strict > keeps the
    // earliest of equal lags.
    double best = -2;
    size_t bestLag = 0;
    for (size_t lag = 0; lag <= maxLag; lag += step) {
        const double c = Correlation(head, b, lag);
        if (c > best) best = c, bestLag = lag;
    }
    return Correlation(a, b, bestLag);
}

}  // namespace recplay::test
