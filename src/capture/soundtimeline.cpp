#include "capture/soundtimeline.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace recplay {

namespace {

// Differences above this are filled or cut at once; below it they are resampled away.
constexpr double kHardSeconds = 0.2;
// Differences below this are left alone (the capture times jitter by a few milliseconds).
constexpr double kToleratedSeconds = 0.01;
// The most the speed changes to correct a difference: 1 %, far beyond any card's drift.
constexpr double kMostStretch = 0.01;
// Weight of each chunk's capture time in the smoothed offset (about a second's memory at
// 20 ms chunks).
constexpr double kSmoothing = 0.02;

}  // namespace

SoundTimeline::SoundTimeline(SoundFormat format) : format_(format) {
    if (format.rate < 1 || format.channels < 1 || format.channels > 2)
        throw std::invalid_argument("SoundTimeline: one or two channels at a positive rate");
    AVChannelLayout layout;
    av_channel_layout_default(&layout, format.channels);
    if (swr_alloc_set_opts2(&swr_, &layout, AV_SAMPLE_FMT_S16, format.rate, &layout,
                            AV_SAMPLE_FMT_S16, format.rate, 0, nullptr) < 0 ||
        swr_init(swr_) < 0 || swr_set_compensation(swr_, 0, 0) < 0) {
        swr_free(&swr_);
        throw std::runtime_error("the sound cannot be resampled");
    }
}

SoundTimeline::~SoundTimeline() {
    swr_free(&swr_);
}

void SoundTimeline::Convert(const int16_t* samples, int frames, bool flush) {
    static const int16_t kNothing = 0;
    if (!samples) samples = &kNothing;
    const int capacity = swr_get_out_samples(swr_, frames);
    if (capacity <= 0) return;
    const size_t before = output_.size();
    output_.resize(before + static_cast<size_t>(capacity) * format_.channels);
    uint8_t* out[] = {reinterpret_cast<uint8_t*>(output_.data() + before)};
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(samples)};
    const int made = swr_convert(swr_, out, capacity, flush ? nullptr : in, frames);
    output_.resize(before + static_cast<size_t>(std::max(made, 0)) * format_.channels);
    placed_ += std::max(made, 0);
}

void SoundTimeline::Silence(int64_t frames) {
    // Through the resampler, behind what it holds.
    while (frames > 0) {
        const int part = static_cast<int>(std::min<int64_t>(frames, format_.rate));
        swr_inject_silence(swr_, part);
        Convert(nullptr, 0);
        frames -= part;
    }
}

void SoundTimeline::Add(std::chrono::nanoseconds at, std::span<const int16_t> samples) {
    const int channels = format_.channels;
    int64_t frames = static_cast<int64_t>(samples.size()) / channels;
    if (frames == 0) return;
    const double rate = format_.rate;
    const double captured = std::chrono::duration<double>(at).count();
    const double measured = captured - double(received_) / rate;
    received_ += frames;
    // Smoothed, the capture times follow the card's clock without their jitter; a jump (a gap
    // in the stream, a pause) starts the smoothing anew.
    if (!started_ || std::abs(measured - offset_) > kHardSeconds)
        offset_ = measured;
    else
        offset_ += kSmoothing * (measured - offset_);
    const double start = double(received_ - frames) / rate + offset_;

    const double held = double(swr_get_delay(swr_, format_.rate));
    const double difference = start * rate - (double(placed_) + held);  // frames
    const int16_t* data = samples.data();
    // Until the first samples are placed, the start is matched exactly.
    if (!started_ || std::abs(difference) > kHardSeconds * rate) {
        if (difference > 0) {
            Silence(std::llround(difference));
        } else {
            const int64_t cut = std::min<int64_t>(frames, std::llround(-difference));
            data += cut * channels;
            frames -= cut;
        }
        swr_set_compensation(swr_, 0, 0);
        started_ = frames > 0;
    } else if (std::abs(difference) > kToleratedSeconds * rate) {
        // Catch up within a second, at most kMostStretch faster or slower.
        const int distance = format_.rate;
        const double most = kMostStretch * distance;
        swr_set_compensation(swr_, int(std::lround(std::clamp(difference, -most, most))), distance);
    }
    if (frames > 0) Convert(data, static_cast<int>(frames));
}

void SoundTimeline::FinishAt(std::chrono::nanoseconds end) {
    Convert(nullptr, 0, true);
    const int64_t target =
        std::llround(std::chrono::duration<double>(end).count() * format_.rate);
    if (target <= placed_) return;
    output_.insert(output_.end(), static_cast<size_t>(target - placed_) * format_.channels, 0);
    placed_ = target;
}

}  // namespace recplay
