#pragma once
// What every benchmark program here shares: per-item times reported as median and worst,
// and a main that runs the benchmarks inside an offscreen Qt application.

#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "writer/demo.h"

namespace recplay::bench {

// The content every picture benchmark uses: a minute of the demo session at 1920 × 1080,
// 10 frames/s, a key frame every 10 s.
inline DemoOptions FullHdDemo(PictureCoding coding = PictureCoding::Extended2) {
    DemoOptions d;
    d.width = 1920;
    d.height = 1080;
    d.seconds = 60;
    d.framesPerSecond = 10;
    d.keyFrameSeconds = 10;
    d.picture.coding = coding;
    return d;
}

// Milliseconds from start until now.
inline double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Adds the median and the worst of the times as counters named prefix + "median_ms" and
// prefix + "worst_ms" (and the 99th percentile when asked).
inline void ReportMedianAndWorst(benchmark::State& state, std::vector<double> ms, const std::string& prefix = "",
                                 bool p99 = false) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters[prefix + "median_ms"] = ms[ms.size() / 2];
    if (p99) state.counters[prefix + "p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters[prefix + "worst_ms"] = ms.back();
}

// Runs the registered benchmarks inside a Qt application of type App, offscreen unless the
// environment chooses a platform.
template <class App>
int RunBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    App app(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace recplay::bench
