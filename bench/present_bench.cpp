// Presenting speed on desktop-like demo content at 1920 × 1080, 10 frames/s, a key frame
// every 10 s, shown in a 1280 × 720 display: the whole present step of every frame (read
// the record, draw the tiles and the overlay, show the picture with cursor and counter),
// stretched smoothly, stretched fast, and at 1:1.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/benchtools.h"
#include "container/playerfile.h"
#include "platform/stream.h"
#include "video/framesource.h"
#include "video/presenter.h"
#include "video/recordingopen.h"
#include "writer/demo.h"

namespace recplay {
namespace {

constexpr int32_t kOrigin = 0;
constexpr int kDisplayWidth = 1280;
constexpr int kDisplayHeight = 720;

const std::vector<uint8_t>& DemoFile() {
    static const std::vector<uint8_t> file = [] {
        return WriteDemoRecording(bench::FullHdDemo(), kOrigin);
    }();
    return file;
}

// The demo recording opened for presenting, at its first frame.
struct Opened {
    Opened() : stream(std::span<const uint8_t>(DemoFile())) {
        auto layout = LocateRecordings(stream);
        auto opened = OpenRecording(stream, layout->catalog[0], Protection{});
        recording = std::make_unique<OpenedRecording>(std::move(*opened));
        source = std::make_unique<FrameSource>(stream, recording->state);
        presenter.displayImage = QImage(kDisplayWidth, kDisplayHeight, QImage::Format_RGB32);
        presenter.displayImage.fill(Qt::black);
        framePresenter = std::make_unique<FramePresenter>(recording->state, presenter);
    }
    RecordingState& State() { return recording->state; }
    // Frame 0 read, as a load leaves it.
    void ReadFirstFrame() {
        (void)source->SeekTo(0);
        (void)source->Next();
    }
    MemoryStream stream;
    std::unique_ptr<OpenedRecording> recording;
    std::unique_ptr<FrameSource> source;
    PresenterState presenter;
    std::unique_ptr<FramePresenter> framePresenter;
};

enum class Mode { Smooth, Fast, OneToOne };

// Processor time of the calling thread in milliseconds.
double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Times the present step of every frame after the first, over whole runs of the recording.
void PresentAll(benchmark::State& state, Mode mode) {
    Opened o;
    const int32_t frames = o.State().FrameCount();
    const int32_t interval = o.State().streamHeader.frameInterval;
    o.presenter.scaled = mode != Mode::OneToOne;
    // Frames shown late switch to the fast stretch for good.
    const int32_t lag = mode == Mode::Fast ? 1000 / std::max(interval, 1) + 1 : 0;
    // Wall time, and the thread's processor time (which time slices lost to other
    // processes on a busy machine do not inflate).
    std::vector<double> ms, cpuMs;
    for (auto _ : state) {
        o.ReadFirstFrame();
        o.framePresenter->PrepareCursorBackground();
        o.framePresenter->ShowFirstPicture();
        for (int32_t k = 1; k < frames; ++k) {
            const double cpuStart = ThreadMs();
            const auto start = std::chrono::steady_clock::now();
            (void)o.source->Next();
            o.framePresenter->ShowFrame(k, lag, interval, frames);
            ms.push_back(bench::MsSince(start));
            cpuMs.push_back(ThreadMs() - cpuStart);
        }
        benchmark::DoNotOptimize(o.presenter.displayImage.constBits());
    }
    if (o.presenter.fastScaling != (mode == Mode::Fast))
        state.SkipWithError("stretch mode not as intended");
    state.SetItemsProcessed(int64_t(ms.size()));
    bench::ReportMedianAndWorst(state, std::move(ms), "", true);
    bench::ReportMedianAndWorst(state, std::move(cpuMs), "cpu_");
    state.SetLabel("items/s = frames/s");
}

void PresentStretchedSmooth(benchmark::State& state) {
    PresentAll(state, Mode::Smooth);
}
void PresentStretchedFast(benchmark::State& state) {
    PresentAll(state, Mode::Fast);
}
void PresentOneToOne(benchmark::State& state) {
    PresentAll(state, Mode::OneToOne);
}

// The stretch alone: the whole 1920 × 1080 picture onto the 1280 × 720 display.
void StretchOnly(benchmark::State& state) {
    Opened o;
    o.ReadFirstFrame();
    AreaScaler scaler;
    for (auto _ : state) {
        scaler.Scale(o.State().frameBitmap, o.presenter.displayImage);
        benchmark::DoNotOptimize(o.presenter.displayImage.constBits());
    }
}

// Qt's smooth scaling of the same picture, for comparison.
void StretchQtSmooth(benchmark::State& state) {
    Opened o;
    o.ReadFirstFrame();
    for (auto _ : state) {
        QImage scaled = o.State().frameBitmap.scaled(
            o.presenter.displayImage.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}

BENCHMARK(PresentStretchedSmooth)->Unit(benchmark::kMillisecond);
BENCHMARK(PresentStretchedFast)->Unit(benchmark::kMillisecond);
BENCHMARK(PresentOneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(StretchQtSmooth)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace recplay

int main(int argc, char** argv) { return recplay::bench::RunBenchmarks<QGuiApplication>(argc, argv); }
