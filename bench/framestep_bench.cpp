// The cost of the main window's frame step on demo content at 1920 × 1080 shown in a
// 1280 × 720 window: stretched (shrunk to the window) and 1:1 (the view follows the
// cursor); and of opening another player file while one plays, to its first picture. The
// real main window runs offscreen; its timers never fire, the benchmark calls the frame
// step itself.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>

#include "bench/benchtools.h"
#include "playback/controlwindow.h"
#include "shell/mainwindow.h"
#include "tests/common/faketimers.h"
#include "writer/demo.h"
#include "writer/playerfilewriter.h"

namespace recplay {
namespace {

QString DemoPlayerFile(const QTemporaryDir& dir, bool fit, const char* name = nullptr) {
    DemoOptions d = bench::FullHdDemo();
    if (name) d.seconds = 20;
    RecordingOptions options = MakeDemoRecordingOptions(d);
    options.settings.Set(PlayerSettings::kFitToWindow, fit ? 1 : 0);
    options.settings.Set(PlayerSettings::kShowControlWindow, 0);
    RecordingWriter writer(options);
    AddDemoFrames(DemoScene(d), writer);
    const auto bytes = MakeSingleRecordingPlayerFile(std::vector<uint8_t>(1024), writer);
    const QString path = dir.filePath(name ? name : fit ? "stretched" : "one-to-one");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

void FrameStep(benchmark::State& state) {
    const bool stretched = state.range(0) == 1;
    QTemporaryDir dir;
    testing::FakeTimers timers;
    MainWindow form(QFile::encodeName(DemoPlayerFile(dir, stretched)).toStdString(), StartOptions{}, timers);
    form.Startup();
    ControlWindow control(form);
    form.SetControlWindow(&control);
    form.show();
    form.FirstShowSetup();
    form.resize(1280, 720);
    if (form.DisplayImage()->size() != QSize(1280, 720) || form.View().scaled != stretched) {
        state.SkipWithError("the window did not get its size");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        if (form.Engine().FrameIndex() >= form.Engine().FrameCount()) {
            state.PauseTiming();
            form.Engine().JumpToFrame(0);
            state.ResumeTiming();
        }
        const auto start = std::chrono::steady_clock::now();
        form.Engine().FrameStep();
        ms.push_back(bench::MsSince(start));
    }
    bench::ReportMedianAndWorst(state, std::move(ms));
    state.SetLabel(stretched ? "stretched into 1280x720" : "1:1 in 1280x720");
}

// Open… while a file plays: the old file stops, the new one is checked, opened and its first
// picture shown; two 1920 × 1080 files in turn.
void OpenWhilePlaying(benchmark::State& state) {
    QTemporaryDir dir;
    const QString files[2] = {DemoPlayerFile(dir, true, "first"), DemoPlayerFile(dir, true, "second")};
    testing::FakeTimers timers;
    MainWindow form(QFile::encodeName(files[0]).toStdString(), StartOptions{}, timers, true);
    form.Startup();
    ControlWindow control(form);
    form.SetControlWindow(&control);
    form.show();
    form.FirstShowSetup();
    form.resize(1280, 720);
    std::vector<double> ms;
    int next = 1;
    for (auto _ : state) {
        for (int k = 0; k < 5; ++k) form.Engine().FrameStep();
        const auto start = std::chrono::steady_clock::now();
        if (!form.OpenFile(QFile::encodeName(files[next]).toStdString())) state.SkipWithError("the file did not open");
        ms.push_back(bench::MsSince(start));
        next = 1 - next;
    }
    bench::ReportMedianAndWorst(state, std::move(ms));
}

// Hover to preview shown, on the heavy scene at 1920 × 1080 (most of the picture changes
// every frame, key frames every 10 s): cold, a frame not seen before, made on the preview
// worker (replayed from its key frame and scaled) and handed back to the window; warm, a
// frame from the cache.
void HoverPreview(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    QTemporaryDir dir;
    DemoOptions d = HeavyDemoOptions();
    d.width = 1920;
    d.height = 1080;
    d.seconds = 30;
    const auto bytes = MakeDemoPlayerFile(std::vector<uint8_t>(1024), d);
    const QString path = dir.filePath(QStringLiteral("heavy"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    f.close();
    testing::FakeTimers timers;
    MainWindow form(QFile::encodeName(path).toStdString(), StartOptions{}, timers);
    form.Startup();
    ControlWindow control(form);
    form.SetControlWindow(&control);
    form.show();
    form.FirstShowSetup();
    const int32_t count = form.Engine().FrameCount();
    int32_t i = 0;
    const auto show = [&](int32_t frame) {
        form.ShowPreview(frame, QPoint(400, 400));
        while (form.PreviewPicture().isNull())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    };
    if (warm)
        for (int32_t k = 0; k < 50; ++k) show(k * 5);
    std::vector<double> ms;
    for (auto _ : state) {
        // Cold: frames 37 apart, never the same twice; warm: the ones made above.
        const int32_t frame = warm ? (i % 50) * 5 : (i * 37 + 3) % count;
        ++i;
        form.HidePreview();
        const auto start = std::chrono::steady_clock::now();
        show(frame);
        ms.push_back(bench::MsSince(start));
    }
    bench::ReportMedianAndWorst(state, std::move(ms));
    state.SetLabel(warm ? "warm cache" : "cold");
}

BENCHMARK(HoverPreview)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(OpenWhilePlaying)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(FrameStep)->ArgName("stretched")->Arg(1)->Arg(0)->Iterations(1200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace recplay

int main(int argc, char** argv) { return recplay::bench::RunBenchmarks<QApplication>(argc, argv); }
