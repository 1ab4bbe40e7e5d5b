/*
 * Plays mono 16-bit little-endian audio at 44100 Hz through the blocking PulseAudio simple API. It
 * writes whole 10 ms pieces of silence, calls the callback, writes pieces of a 1 kHz sine, then
 * drains so the return comes after the sound has played. Durations are truncated to whole pieces:
 * 0.25 s is 25 pieces.
 */
#include "capture/tone.h"

#include <pulse/simple.h>

#include <cmath>
#include <vector>

#include "capture/pulseformat.h"

namespace recplay::test {

bool PlayTone(const std::string& sink, double silenceSeconds, double toneSeconds,
              void (*onTone)(void*), void* context) {
    constexpr int kRate = 44100;
    const PulseSampleFormat format{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attributes;
    attributes.maxlength = static_cast<uint32_t>(-1);
    // 44100·2/50 = 1764 bytes = 882 samples of 2 bytes = 20 ms. The other fields at −1 take the
    // server's defaults.
    attributes.tlength = static_cast<uint32_t>(kRate * 2 / 50);  // 20 ms
    attributes.prebuf = static_cast<uint32_t>(-1);
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "capture test", PA_STREAM_PLAYBACK, sink.c_str(),
                                 "tone", &format, nullptr, &attributes, &error);
    if (!s) return false;
    // In 10 ms pieces, so that the tone is handed over close to when it plays.
    const int piece = kRate / 100;
    // 441 samples per piece.
    std::vector<int16_t> samples(static_cast<size_t>(piece));
    bool ok = true;
    const int silent = static_cast<int>(silenceSeconds * 100);
    for (int i = 0; ok && i < silent; ++i) {
        std::fill(samples.begin(), samples.end(), 0);
        // The length is in bytes (2 per sample). Each write blocks until the server accepts it,
        // which paces the loop.
        ok = pa_simple_write(s, samples.data(), samples.size() * 2, &error) == 0;
    }
    // The callback runs only if all the silence was accepted.
    if (ok && onTone) onTone(context);
    const int loud = static_cast<int>(toneSeconds * 100);
    for (int i = 0; ok && i < loud; ++i) {
        for (int k = 0; k < piece; ++k)
            samples[static_cast<size_t>(k)] = static_cast<int16_t>(
                16000 * std::sin(2 * M_PI * 1000.0 * (i * piece + k) / kRate));
        ok = pa_simple_write(s, samples.data(), samples.size() * 2, &error) == 0;
    }
    // Drain blocks until everything written has played; a failure there also makes the result
    // false.
    ok = ok && pa_simple_drain(s, &error) == 0;
    pa_simple_free(s);
    return ok;
}

}  // namespace recplay::test
