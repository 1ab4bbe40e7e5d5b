// Sound decoding speed of each audio coding kind as a multiple of real time (one chunk, as
// the sound thread decodes it), and how long opening the wave output blocks the UI thread
// (its two pre-decoded chunks and the device).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "audio/audiotrack.h"
#include "audio/audiotrackdecoder.h"
#include "audio/waveoutput.h"
#include "audio/soundthread.h"
#include "bench/benchtools.h"
#include "platform/autoresetevent.h"
#include "platform/codecmanager.h"
#include "writer/audiotrackwriter.h"
#include "writer/demo.h"
#include "writer/layer3trackwriter.h"
#include "writer/truespeechtrackwriter.h"

namespace recplay {
namespace {

// A minute of sound in a track of the given kind, written to a file of its own.
struct TrackFile {
    // Builds the track bytes for the given kind, writes them to a temporary file and keeps the
    // file's size for OpenTrack; a kind outside the four handled below gives an empty file.
    explicit TrackFile(int32_t kind) : kind(kind) {
        std::vector<uint8_t> track;
        if (kind == akTrueSpeech) {
            std::vector<uint8_t> blocks(2000 * 32);  // a minute of 30 ms blocks
            // A fixed seed gives the same random block bytes on every run.
            std::mt19937 rng(1);
            for (auto& b : blocks) b = uint8_t(rng());
            track = WriteTrueSpeechTrack(blocks);
            format = TrueSpeechPcmFormat();
        } else {
            format = WaveFormat::Pcm(2, 44100, 16);
            std::vector<uint8_t> pcm(size_t(format.nAvgBytesPerSec) * 60);
            // Each 16-bit sample is stored low byte first; the sine's phase advances with the byte
            // index.
            for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
                const auto v = int16_t(8000 * std::sin(double(i) * 0.001));
                pcm[i] = uint8_t(v);
                pcm[i + 1] = uint8_t(v >> 8);
            }
            if (kind == akWave) track = WriteWaveTrack(format, pcm);
            if (kind == akPackedWave) track = WritePackedWaveTrack(format, pcm);
            if (kind == akMpegLayer3) {
                // Layer III replaces the PCM format above with the demo melody's format and
                // encodes 60 s of that melody.
                format = DemoMelodyFormat();
                track = WriteLayer3Track(format, DemoMelody(60));
            }
        }
        // The kind number in the name gives each kind a file of its own, and the destructor
        // removes it.
        path = (std::filesystem::temp_directory_path() / ("recplay_audio_bench_" + std::to_string(kind))).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(track.data()), track.size());
        size = int64_t(track.size());
    }
    ~TrackFile() { std::filesystem::remove(path); }
    int32_t kind;
    WaveFormat format;
    std::string path;
    int64_t size = 0;
};

void DecodeChunk(benchmark::State& state) {
    // The track is written once per benchmark run, before any timing starts.
    const TrackFile file(int32_t(state.range(0)));
    AudioTrackDecoder decoder(DefaultCodecManager());
    if (!decoder.OpenTrack(file.path, file.kind, 0, file.size)) {
        state.SkipWithError("the track does not open");
        return;
    }
    double playedMs = 0, decodeMs = 0;
    for (auto _ : state) {
        // Seeking back to 12 s before every pass makes each iteration decode the same chunk.
        decoder.SetSeekMs(12000);
        const auto start = std::chrono::steady_clock::now();
        const auto chunk = decoder.DecodeNext();
        decodeMs += bench::MsSince(start);
        // Played time is the chunk's bytes over bytes per second: 88200 bytes at 176400 bytes/s
        // add 500 ms. An empty result adds nothing, but its decode time still counts.
        if (chunk) playedMs += 1000.0 * double(chunk->size()) / decoder.OutputFormat().nAvgBytesPerSec;
    }
    // For example, 1000 ms of sound decoded in 20 ms reports 50; with no measured decode time the
    // counter is 0.
    state.counters["times_real_time"] = decodeMs > 0 ? playedMs / decodeMs : 0;
}

void OpenWaveOutput(benchmark::State& state) {
    const TrackFile file(int32_t(state.range(0)));
    AudioTrackDecoder decoder(DefaultCodecManager());
    if (!decoder.OpenTrack(file.path, file.kind, 0, file.size)) {
        state.SkipWithError("the track does not open");
        return;
    }
    AutoResetEvent request, done;
    WaveOutput output(request, done);
    DecoderChunks chunks(decoder);
    // The sound thread and the output share the two events, and the thread draws its chunks from
    // the decoder through `chunks`.
    SoundThread thread(request, done, &output, &chunks);
    std::vector<double> ms;
    for (auto _ : state) {
        // Open pre-decodes chunks, so the decoder is rewound to 12 s before each open.
        decoder.SetSeekMs(12000);
        const auto start = std::chrono::steady_clock::now();
        const bool opened = output.Open(decoder.OutputFormat(), nullptr, 12000);
        ms.push_back(bench::MsSince(start));
        if (!opened) {
            state.SkipWithError("the wave output does not open");
            break;
        }
        // Closing at the end of the pass lets the next iteration open the output again from
        // scratch.
        output.Close();
    }
    bench::ReportMedianAndWorst(state, std::move(ms));
    // The thread is also stopped when the loop left early because an open failed.
    thread.Stop();
}

void Kinds(benchmark::internal::Benchmark* b) {
    b->ArgName("kind");
    // Every benchmark that applies this runs once for each of the four kinds.
    for (int kind : {akWave, akPackedWave, akMpegLayer3, akTrueSpeech}) b->Arg(kind);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(DecodeChunk)->Apply(Kinds);
BENCHMARK(OpenWaveOutput)->Apply(Kinds)->Iterations(20);

}  // namespace
}  // namespace recplay

int main(int argc, char** argv) {
    // The disk driver stands in for a sound card, writing nowhere.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) {
        qputenv("SDL_AUDIODRIVER", "disk");
        qputenv("SDL_DISKAUDIOFILE", "/dev/null");
    }
    return recplay::bench::RunBenchmarks<QCoreApplication>(argc, argv);
}
