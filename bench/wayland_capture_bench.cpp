// The Wayland capture's share of `recpack record`: 3 s at 10 frames/s of a 1920 × 1080
// desktop through the screen-cast portal and PipeWire, each tick's picture taken (Grab) and
// compared with the previous one (the recorder's changed-blocks pass), as the recorder's
// capture thread does; PipeWire's own thread converts the pictures meanwhile. Reported: the
// process's processor time over the wall time, in percent of one core (median of the runs),
// with the tiles found a frame. Coding and writing the tiles are common to every capture
// source and not in these figures.
//
// Needs a desktop: run it inside the test desktop (one command line),
//   tests/capture/wayland-session.sh --size 1920x1080
//       --portal-preload build/release/tests/capture/libscreencopyshim.so
//       -- build/release/bench/wayland_capture_bench
// The scrolling case needs foot (a Wayland terminal) on PATH.

#include <sys/resource.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <thread>

#include "bench/benchtools.h"
#include "capture/framechanges.h"
#include "capture/portalcapturesource.h"

namespace recplay {
namespace {

using namespace std::chrono_literals;

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void CaptureAtTenFramesASecond(benchmark::State& state, bool scrolling) {
    if (qEnvironmentVariableIsEmpty("RECPLAY_WL_DIR")) {
        state.SkipWithError("run inside tests/capture/wayland-session.sh (see the top of this file)");
        return;
    }
    QProcess content;
    if (scrolling) {
        if (QStandardPaths::findExecutable("foot").isEmpty()) {
            state.SkipWithError("foot is not installed");
            return;
        }
        // A terminal full screen, printing lines as fast as it can.
        content.start("foot", {"-o", "font=monospace:size=10", "sh", "-c", "while :; do seq 1 1000000; done"});
    } else {
        content.start(PICTURE_CLIENT, {});
    }
    std::this_thread::sleep_for(1500ms);

    PortalCaptureSource source;
    CaptureOptions options;
    options.clicks = false;
    if (const Status started = source.Start({}, options); !started.ok()) {
        state.SkipWithError(started.error().detail.c_str());
        return;
    }
    FrameChanges changes(source.FrameSize());
    std::vector<double> percent;
    int64_t tiles = 0, frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuBefore = ProcessorSeconds();
        for (int tick = 1; tick <= 30; ++tick) {
            std::this_thread::sleep_until(start + tick * 100ms);
            auto frame = source.Grab();
            if (!frame.ok()) {
                state.SkipWithError(frame.error().detail.c_str());
                return;
            }
            tiles += static_cast<int64_t>(changes.Take(*frame).size());
            ++frames;
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        percent.push_back(100.0 * (ProcessorSeconds() - cpuBefore) / wall);
        state.SetIterationTime(wall);
    }
    std::sort(percent.begin(), percent.end());
    state.counters["core_percent_median"] = percent[percent.size() / 2];
    state.counters["core_percent_worst"] = percent.back();
    state.counters["tiles_per_frame"] = frames ? static_cast<double>(tiles) / static_cast<double>(frames) : 0;
    source.Stop();
    content.kill();
    content.waitForFinished();
}

BENCHMARK_CAPTURE(CaptureAtTenFramesASecond, scrolling_terminal, true)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(CaptureAtTenFramesASecond, still_screen, false)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace recplay

int main(int argc, char** argv) { return recplay::bench::RunBenchmarks<QGuiApplication>(argc, argv); }
