#include "platform/mpg123decoder.h"

// The calls with enum parameters (mpg123_param, mpg123_getstate) are the ones every
// libmpg123.so.0 exports; their int-typed twins exist only in recent releases, and a player
// that names them would not start where an older libmpg123 is installed.
#define MPG123_ENUM_API
#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>

#include "platform/layer3frames.h"

namespace recplay {

namespace {

// The largest frame of output: 1152 samples of two 32-bit channels.
constexpr size_t kLargestFrameBytes = 1152 * 2 * 4;

// No gapless trimming, no automatic resampling, no forced channel count; an information frame
// is a frame like any other. Each frame comes whole, so the parser need not read ahead to the
// next header before it hands a frame over. Nothing is printed.
constexpr long kFlags = MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD;

// 32-bit float output when this libmpg123 has it, so that the samples are rounded to 16 bits
// here, the same way for every build of the library; 16-bit integers otherwise.
int OutputEncoding() {
    const int* encodings = nullptr;
    size_t count = 0;
    mpg123_encodings(&encodings, &count);
    for (size_t i = 0; i < count; ++i)
        if (encodings[i] == MPG123_ENC_FLOAT_32) return MPG123_ENC_FLOAT_32;
    return MPG123_ENC_SIGNED_16;
}

void PutSample(uint8_t* out, float value) {
    const long scaled = std::clamp(std::lrint(value * 32768.0f), -32768L, 32767L);
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(scaled));
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

std::unique_ptr<Mpg123FrameDecoder> Mpg123FrameDecoder::Open() {
    // Needed once before anything else by the libmpg123 releases that still have set-up work.
    static const int initialised = mpg123_init();
    if (initialised != MPG123_OK) return nullptr;
    std::unique_ptr<Mpg123FrameDecoder> d(new Mpg123FrameDecoder);
    d->encoding_ = OutputEncoding();
    d->decoded_.resize(kLargestFrameBytes);
    if (!d->Start()) return nullptr;
    return d;
}

Mpg123FrameDecoder::~Mpg123FrameDecoder() {
    mpg123_delete(handle_);
}

bool Mpg123FrameDecoder::Start() {
    mpg123_delete(handle_);
    handle_ = nullptr;
    rate_ = 0;
    decodedChannels_ = 0;
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h) return false;
    bool ok =
        mpg123_param(h, MPG123_FLAGS, kFlags, 0) == MPG123_OK && mpg123_format_none(h) == MPG123_OK;
    // Every rate is written as it is, never resampled.
    for (const long rate : kLayer3SampleRates)
        ok = ok && mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, encoding_) == MPG123_OK;
    if (!ok || mpg123_open_feed(h) != MPG123_OK) {
        mpg123_delete(h);
        return false;
    }
    handle_ = h;
    return true;
}

void Mpg123FrameDecoder::Reset() {
    Start();
}

int32_t Mpg123FrameDecoder::Emit(size_t decodedBytes, int32_t limit, int channels,
                                 uint8_t* out) const {
    const int have = decodedChannels_;
    if (have < 1 || have > 2) return 0;
    const bool isFloat = encoding_ == MPG123_ENC_FLOAT_32;
    const size_t sampleBytes = isFloat ? 4 : 2;
    const auto available = static_cast<int32_t>(decodedBytes / (sampleBytes * have));
    const int32_t n = std::min(limit, available);
    auto at = [&](int32_t i, int ch) {
        const uint8_t* p = decoded_.data() + (static_cast<size_t>(i) * have + ch) * sampleBytes;
        if (isFloat) {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        }
        int16_t v;
        std::memcpy(&v, p, 2);
        return v / 32768.0f;
    };
    for (int32_t i = 0; i < n; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            float value;
            if (have == channels)
                value = at(i, ch);
            else if (channels == 1)
                value = (at(i, 0) + at(i, 1)) / 2;
            else
                value = at(i, std::min(ch, have - 1));
            PutSample(out + (static_cast<size_t>(i) * channels + ch) * 2, value);
        }
    }
    return n;
}

void Mpg123FrameDecoder::DecodeFrame(std::span<const uint8_t> frame, int32_t sampleFrames,
                                     int channels, uint8_t* out) {
    const size_t frameBytes = static_cast<size_t>(channels) * 2;
    int32_t written = 0;
    if (!handle_ && !Start()) {
        std::memset(out, 0, sampleFrames * frameBytes);
        return;
    }
    int result = mpg123_feed(handle_, frame.data(), frame.size());
    // A frame gives its samples in a call or two (one more when the format changes); the
    // bound only guards against a decoder that keeps answering without output.
    for (int calls = 0; result == MPG123_OK && calls < 8; ++calls) {
        size_t done = 0;
        result = mpg123_read(handle_, decoded_.data(), decoded_.size(), &done);
        if (done > 0)
            written += Emit(done, sampleFrames - written, channels, out + written * frameBytes);
        if (result == MPG123_NEW_FORMAT) {
            int encoding = 0;
            if (mpg123_getformat(handle_, &rate_, &decodedChannels_, &encoding) != MPG123_OK ||
                encoding != encoding_)
                decodedChannels_ = 0;
            result = MPG123_OK;
        }
    }
    // Having taken the whole frame, the decoder asks for more. Anything else (an error, or
    // bytes of the frame it left unread) would run into the next frame: that stream ends here
    // and the next frame starts a new one, without the bit reservoir, as after damage.
    long unread = 0;
    double unused = 0;
    if (result != MPG123_NEED_MORE ||
        mpg123_getstate(handle_, MPG123_BUFFERFILL, &unread, &unused) != MPG123_OK || unread != 0)
        Start();
    std::memset(out + written * frameBytes, 0, (sampleFrames - written) * frameBytes);
}

}  // namespace recplay
