// Time-stretching sound to twice its speed, the pitch kept: the player's SoundTouch stage and,
// for the choice between them, Rubber Band's two engines. Each run stretches ten seconds of
// 44.1 kHz stereo 16-bit sound (a voice-like tone with its overtones, and noise between
// "words") in one-second chunks as the sound thread does. The CPU time of one run in ms,
// divided by 100, is the share of one core in percent while it plays (ten seconds of sound
// take five seconds at 2×: twice that share then). Also reported: the purity of a 440 Hz
// tone stretched the same way (`purity`: the share of its energy within 10 Hz of 440
// Hz; 1 is a clean tone at its own pitch).

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "audio/tempostretch.h"

namespace recplay {
namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 10;
const WaveFormat kFormat = WaveFormat::Pcm(2, kRate, 16);

std::vector<uint8_t> Interleaved(const std::vector<float>& mono) {
    std::vector<uint8_t> pcm;
    for (float f : mono) {
        const auto v = static_cast<int16_t>(std::lround(f * 20000));
        for (int c = 0; c < 2; ++c) {
            pcm.push_back(uint8_t(v & 0xff));
            pcm.push_back(uint8_t((v >> 8) & 0xff));
        }
    }
    return pcm;
}

std::vector<float> VoiceLike() {
    std::vector<float> s(size_t{kRate} * kSeconds);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 0.05f);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const bool word = std::fmod(t, 0.6) < 0.4;
        const double f0 = 140 + 30 * std::sin(2 * M_PI * 0.7 * t);
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * f0 * h * t) / h;
        s[i] = word ? float(0.4 * v) : noise(rng);
    }
    return s;
}

std::vector<float> Tone() {
    std::vector<float> s(size_t{kRate} * kSeconds);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(0.8 * std::sin(2 * M_PI * 440 * double(i) / kRate));
    return s;
}

// The share of the energy of the left channel's samples 2 s in that lies within 10 Hz of
// 440 Hz (a plain DFT of 8192 samples over the bins that matter, Hann window).
double Purity(const std::vector<float>& left) {
    constexpr size_t kSize = 8192;
    if (left.size() < 2 * kRate + kSize) return 0;
    std::vector<double> x(kSize);
    for (size_t i = 0; i < kSize; ++i)
        x[i] = left[2 * kRate + i] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / (kSize - 1)));
    double near = 0, all = 0;
    for (size_t k = 1; k < kSize / 2; k += 1) {
        const double hz = double(k) * kRate / kSize;
        if (hz > 4000) break;
        std::complex<double> sum = 0;
        const std::complex<double> w = std::polar(1.0, -2 * M_PI * double(k) / kSize);
        std::complex<double> wn = 1;
        for (size_t n = 0; n < kSize; ++n, wn *= w) sum += x[n] * wn;
        const double e = std::norm(sum);
        all += e;
        if (std::abs(hz - 440) <= 10) near += e;
    }
    return all > 0 ? near / all : 0;
}

std::vector<float> LeftOf(const std::vector<uint8_t>& pcm) {
    std::vector<float> left;
    for (size_t i = 0; i + 3 < pcm.size(); i += 4)
        left.push_back(int16_t(pcm[i] | (pcm[i + 1] << 8)) / 32768.0f);
    return left;
}

std::vector<uint8_t> StretchWithSoundTouch(const std::vector<uint8_t>& pcm) {
    TempoStretch stretch;
    stretch.Reset(kFormat, 2.0);
    std::vector<uint8_t> out;
    const size_t chunk = kFormat.nAvgBytesPerSec;
    for (size_t at = 0; at < pcm.size(); at += chunk) {
        const auto part =
            stretch.Process(std::span(pcm).subspan(at, std::min(chunk, pcm.size() - at)));
        out.insert(out.end(), part.begin(), part.end());
    }
    const auto rest = stretch.Flush();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<float> StretchWithRubberBand(const std::vector<float>& mono,
                                         RubberBand::RubberBandStretcher::Options engine) {
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher stretcher(kRate, 2, RubberBandStretcher::OptionProcessRealTime | engine,
                                  0.5);
    std::vector<float> left, right, outL(8192), outR(8192), result;
    const size_t block = 1024;
    for (size_t at = 0; at < mono.size(); at += block) {
        const size_t n = std::min(block, mono.size() - at);
        left.assign(mono.begin() + long(at), mono.begin() + long(at + n));
        right = left;
        const float* in[] = {left.data(), right.data()};
        stretcher.process(in, n, at + n == mono.size());
        for (int got; (got = stretcher.available()) > 0;) {
            float* out[] = {outL.data(), outR.data()};
            const size_t r = stretcher.retrieve(out, std::min<size_t>(size_t(got), outL.size()));
            result.insert(result.end(), outL.begin(), outL.begin() + long(r));
        }
    }
    return result;
}

void SoundTouchTwice(benchmark::State& state) {
    const auto voice = Interleaved(VoiceLike());
    for (auto _ : state) benchmark::DoNotOptimize(StretchWithSoundTouch(voice));
    state.counters["purity"] = Purity(LeftOf(StretchWithSoundTouch(Interleaved(Tone()))));
}
BENCHMARK(SoundTouchTwice)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void RubberBandTwice(benchmark::State& state) {
    const auto engine = state.range(0) ? RubberBand::RubberBandStretcher::OptionEngineFiner
                                       : RubberBand::RubberBandStretcher::OptionEngineFaster;
    const auto voice = VoiceLike();
    for (auto _ : state) benchmark::DoNotOptimize(StretchWithRubberBand(voice, engine));
    state.counters["purity"] = Purity(StretchWithRubberBand(Tone(), engine));
    state.SetLabel(state.range(0) ? "R3 (finer)" : "R2 (faster)");
}
BENCHMARK(RubberBandTwice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace recplay

BENCHMARK_MAIN();
