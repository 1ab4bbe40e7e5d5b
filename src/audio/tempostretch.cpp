/*
 * Converts integer PCM to floats for SoundTouch and back. Reset sets up the stretcher for one
 * format and tempo, Process and Flush push samples in, and Receive drains the ready frames in the
 * stored format. StretchedChunks wraps a chunk source: DecodeNext applies a pending Restart under
 * the mutex, then either passes chunks through or feeds them to the stretcher until it yields
 * bytes, flushing once the source runs dry.
 */
#include "tempostretch.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace recplay {

namespace {
// At most this many frames are taken back from the stretcher at a time.
constexpr unsigned kReceiveFrames = 4096;
}  // namespace

TempoStretch::TempoStretch() : touch_(std::make_unique<soundtouch::SoundTouch>()) {}

TempoStretch::~TempoStretch() = default;

bool TempoStretch::Reset(const WaveFormat& format, double tempo) {
    // Only 8- or 16-bit mono or stereo with a nonzero rate and a positive tempo is taken; on
    // false, format_ and the stretcher keep their earlier settings.
    if ((format.wBitsPerSample != 8 && format.wBitsPerSample != 16) || format.nChannels < 1 ||
        format.nChannels > 2 || format.nSamplesPerSec == 0 || tempo <= 0)
        return false;
    format_ = format;
    touch_->clear();
    touch_->setSampleRate(format.nSamplesPerSec);
    touch_->setChannels(format.nChannels);
    touch_->setTempo(tempo);
    // Speech and screen sound: the quick seek is good enough and costs a fraction.
    touch_->setSetting(SETTING_USE_QUICKSEEK, 1);
    return true;
}

std::vector<uint8_t> TempoStretch::Process(std::span<const uint8_t> pcm) {
    const size_t bytesPerSample = format_.wBitsPerSample / 8;
    const size_t count = pcm.size() / bytesPerSample;
    samples_.resize(count);
    if (bytesPerSample == 1) {
        for (size_t i = 0; i < count; ++i)
            samples_[i] = (static_cast<float>(pcm[i]) - 128.0f) / 128.0f;
    } else {
        for (size_t i = 0; i < count; ++i) {
            // 16-bit samples are little-endian: the bytes 0x34, 0x12 give 0x1234 = 4660, about
            // 0.142.
            const auto v = static_cast<int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
            samples_[i] = static_cast<float>(v) / 32768.0f;
        }
    }
    // SoundTouch counts frames, not samples: 2048 stereo samples are 1024 frames.
    touch_->putSamples(samples_.data(), static_cast<unsigned>(count / format_.nChannels));
    return Receive();
}

std::vector<uint8_t> TempoStretch::Flush() {
    touch_->flush();
    return Receive();
}

std::vector<uint8_t> TempoStretch::Receive() {
    std::vector<uint8_t> out;
    const size_t channels = format_.nChannels;
    samples_.resize(size_t{kReceiveFrames} * channels);
    for (;;) {
        // Drains until the stretcher has nothing ready, at most 4096 frames a call, so one Process
        // may return several batches joined.
        const unsigned frames = touch_->receiveSamples(samples_.data(), kReceiveFrames);
        if (frames == 0) break;
        const size_t n = frames * channels;
        // 8-bit output is unsigned with 128 as silence: -1.0 becomes 1 and 1.0 becomes 255.
        if (format_.wBitsPerSample == 8) {
            for (size_t i = 0; i < n; ++i)
                out.push_back(static_cast<uint8_t>(
                    std::lround(std::clamp(samples_[i], -1.0f, 1.0f) * 127.0f) + 128));
        } else {
            for (size_t i = 0; i < n; ++i) {
                const auto v = static_cast<int16_t>(
                    std::lround(std::clamp(samples_[i], -1.0f, 1.0f) * 32767.0f));
                out.push_back(static_cast<uint8_t>(v & 0xff));
                out.push_back(static_cast<uint8_t>((v >> 8) & 0xff));
            }
        }
    }
    return out;
}

void StretchedChunks::Restart(const WaveFormat& format, double tempo) {
    std::lock_guard lock(mutex_);
    pendingFormat_ = format;
    pendingTempo_ = tempo;
}

std::optional<std::vector<uint8_t>> StretchedChunks::DecodeNext() {
    {
        std::lock_guard lock(mutex_);
        // A Restart since the last call resets the stretcher here on the sound thread; clearing
        // ended_ lets the new stretch flush again.
        if (pendingFormat_) {
            // The recorded pace, or a format the stretcher does not take, passes unchanged.
            stretching_ = pendingTempo_ != 1.0 && stretch_.Reset(*pendingFormat_, pendingTempo_);
            ended_ = false;
            pendingFormat_.reset();
        }
    }
    if (!stretching_) return source_.DecodeNext();
    while (!ended_) {
        auto chunk = source_.DecodeNext();
        // When the source is exhausted the stretcher is flushed once; ended_ then stops further
        // source reads until the next Restart.
        std::vector<uint8_t> out = chunk ? stretch_.Process(*chunk) : stretch_.Flush();
        ended_ = !chunk;
        // The stretcher holds back the start of the sound: a first chunk may give nothing.
        if (!out.empty()) return out;
    }
    return std::nullopt;
}

}  // namespace recplay
