// Decoding speed on desktop-like demo content at 1920 × 1080, 10 frames/s, a key frame
// every 10 s: sequential decoding, whole-screen key frames, and seeks (a replay to the
// frame before the target, then the target read as playback would).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <random>

#include "bench/benchtools.h"
#include "container/playerfile.h"
#include "platform/stream.h"
#include "video/framesource.h"
#include "video/recordingopen.h"
#include "writer/demo.h"

namespace recplay {
namespace {

constexpr int32_t kOrigin = 0;

// The demo recording of a coding, written once per run.
const std::vector<uint8_t>& DemoFile(PictureCoding coding) {
    static std::map<PictureCoding, std::vector<uint8_t>> files;
    auto it = files.find(coding);
    if (it == files.end()) {
        it = files.emplace(coding, WriteDemoRecording(bench::FullHdDemo(coding), kOrigin)).first;
    }
    return it->second;
}

// The heavy scene (a browser session: full-screen photo-like pictures, pages of them
// scrolled) at 1920 × 1080, 10 frames/s, a minute, a key frame every 10 s, JPEG.
const std::vector<uint8_t>& HeavyFile() {
    static const std::vector<uint8_t> file = [] {
        DemoOptions d = HeavyDemoOptions();
        d.width = 1920;
        d.height = 1080;
        d.seconds = 60;
        d.framesPerSecond = 10;
        d.keyFrameSeconds = 10;
        return WriteDemoRecording(d, kOrigin);
    }();
    return file;
}

// A demo recording opened for decoding.
struct Opened {
    explicit Opened(PictureCoding coding) : Opened(DemoFile(coding)) {}
    explicit Opened(const std::vector<uint8_t>& file) : stream(std::span<const uint8_t>(file)) {
        auto layout = LocateRecordings(stream);
        auto opened = OpenRecording(stream, layout->catalog[0], Protection{});
        recording = std::make_unique<OpenedRecording>(std::move(*opened));
        source = std::make_unique<FrameSource>(stream, recording->state);
    }
    RecordingState& State() { return recording->state; }
    MemoryStream stream;
    std::unique_ptr<OpenedRecording> recording;
    std::unique_ptr<FrameSource> source;
};

PictureCoding CodingOf(const benchmark::State& state) { return static_cast<PictureCoding>(state.range(0)); }

void SequentialDecode(benchmark::State& state) {
    Opened o(CodingOf(state));
    const int32_t frames = o.State().FrameCount();
    for (auto _ : state) {
        (void)o.source->SeekTo(0);
        for (int32_t k = 0; k < frames; ++k) (void)o.source->Next();
        benchmark::DoNotOptimize(o.State().frameBitmap.constBits());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.SetLabel("items/s = frames/s");
}

// A seek to the frame after a key frame decodes that key frame whole and nothing else.
void WholeScreenKeyFrame(benchmark::State& state) {
    Opened o(CodingOf(state));
    const KeyFrameTable& keys = o.State().keyFrameIndex;
    size_t k = 1;
    for (auto _ : state) {
        (void)o.source->SeekTo(keys[k].frame + 1);
        k = k + 1 < keys.size() ? k + 1 : 1;
    }
}

// Times each jump to a target, as the player makes it: the replay from the key frame
// before it and the target itself in one pass.
void TimeSeeks(benchmark::State& state, Opened& o, const std::vector<int32_t>& targets) {
    std::vector<double> ms;
    for (auto _ : state) {
        for (int32_t t : targets) {
            const auto start = std::chrono::steady_clock::now();
            (void)o.source->JumpTo(t);
            ms.push_back(bench::MsSince(start));
        }
    }
    state.SetItemsProcessed(int64_t(ms.size()));
    bench::ReportMedianAndWorst(state, std::move(ms));
}

void SeekRandom(benchmark::State& state) {
    Opened o(CodingOf(state));
    std::mt19937 rng(2024);
    std::vector<int32_t> targets;
    for (int i = 0; i < 40; ++i) targets.push_back(int32_t(rng() % uint32_t(o.State().FrameCount())));
    TimeSeeks(state, o, targets);
}

void Seek99AfterKeyFrame(benchmark::State& state) {
    Opened o(CodingOf(state));
    std::vector<int32_t> targets;
    for (const KeyFrame& k : o.State().keyFrameIndex)
        if (k.frame + 99 < o.State().FrameCount()) targets.push_back(k.frame + 99);
    TimeSeeks(state, o, targets);
}

// Seeks to every frame of the heavy scene, in a shuffled order.
void SeekEveryFrameHeavy(benchmark::State& state) {
    Opened o(HeavyFile());
    std::vector<int32_t> targets;
    for (int32_t t = 0; t < o.State().FrameCount(); ++t) targets.push_back(t);
    std::shuffle(targets.begin(), targets.end(), std::mt19937(7));
    TimeSeeks(state, o, targets);
}

void Codings(benchmark::internal::Benchmark* b) {
    b->ArgName("coding");
    b->Arg(int(PictureCoding::Extended2));
    b->Arg(int(PictureCoding::Jpeg));
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(SequentialDecode)->Apply(Codings);
BENCHMARK(WholeScreenKeyFrame)->Apply(Codings);
BENCHMARK(SeekRandom)->Apply(Codings);
BENCHMARK(Seek99AfterKeyFrame)->Apply(Codings);
BENCHMARK(SeekEveryFrameHeavy)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace recplay

int main(int argc, char** argv) { return recplay::bench::RunBenchmarks<QGuiApplication>(argc, argv); }
