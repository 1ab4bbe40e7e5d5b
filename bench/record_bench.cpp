// recpack record beside FFmpeg's x11grab on the same Xvfb screen of 1920 × 1080 at 10
// frames a second: the share of one core each recorder uses (its own process: user and
// system time over the wall time), the frames recpack writes late, and the file size a
// minute of the same activity makes. The activity (bench/screenactivity) is the same every
// run: typical work, a still screen, or a video playing full screen.
//
//   build/release/bench/record_bench --benchmark_repetitions=3
//
// Every run records 60 s (recpack's start, about 0.4 s of processor time, is in its share);
// the figures are the counters cpu_percent, late_frames (recpack), frames_kept (of the 600
// asked for: x11grab drops what its encoder cannot take in time) and mb_per_minute (the
// recording without the player program in front of it). Needs Xvfb and ffmpeg; a run without
// them is skipped with the reason. RECORD_BENCH_KEEP=DIR keeps the recordings there.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bench/benchtools.h"
#include "bench/screenactivity.h"
#include "capture/testservers.h"

namespace recplay::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kSeconds = 60;

enum class Recorder { Recpack, Zmbv, X264Ultrafast, X264Medium };

struct Measured {
    double cpuSeconds = 0, wallSeconds = 0;
    int64_t late = -1;  // recpack only
    int64_t bytes = 0;
};

// Runs a program with DISPLAY set and its output on a terminal of its own (recpack shows its
// summary there), gives what it wrote and measures its own processor time.
bool RunMeasured(const std::vector<std::string>& words, const std::string& display,
                 const fs::path& folder, Measured& m, std::string& shown) {
    std::vector<std::string> all = words;
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(slave, STDERR_FILENO);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("PULSE_SERVER", "unix:/nonexistent", 1);
        if (chdir(folder.c_str()) == 0) execvp(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
    close(master);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return false;
    m.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return true;
}

void Record(benchmark::State& state, Activity activity, Recorder recorder) {
    for (const char* program : {"Xvfb", "ffmpeg"})
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            state.SkipWithError((std::string(program) + " is not installed").c_str());
            return;
        }
    for (auto _ : state) {
        state.PauseTiming();
        test::XvfbServer server(kWidth, kHeight);
        if (server.Display().empty()) {
            state.SkipWithError("Xvfb did not start");
            return;
        }
        ScreenActivity screen(server.Display(), kWidth, kHeight, activity);
        if (!screen.Ok()) {
            state.SkipWithError("the screen's activity could not be drawn");
            return;
        }
        QTemporaryDir folder;
        const fs::path dir = folder.path().toStdString();
        const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
        const std::string player = (bin / "recplay").string();
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        const std::string seconds = std::to_string(kSeconds);
        std::vector<std::string> words;
        std::string output = "out";
        switch (recorder) {
            case Recorder::Recpack:
                words = {(bin / "tools/recpack/recpack").string(), "record", "-o", output,
                         "--seconds", seconds, "--sound", "none", "--player", player};
                break;
            case Recorder::Zmbv:
                output = "out.avi";
                words = {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab",
                         "-framerate", "10", "-video_size", size, "-i", server.Display(), "-t",
                         seconds, "-c:v", "zmbv", "-y", output};
                break;
            case Recorder::X264Ultrafast:
            case Recorder::X264Medium:
                output = "out.mkv";
                words = {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab",
                         "-framerate", "10", "-video_size", size, "-i", server.Display(), "-t",
                         seconds, "-c:v", "libx264rgb", "-qp", "0", "-preset",
                         recorder == Recorder::X264Medium ? "medium" : "ultrafast", "-y", output};
                break;
        }
        state.ResumeTiming();
        Measured m;
        std::string shown;
        if (!RunMeasured(words, server.Display(), dir, m, shown)) {
            state.SkipWithError(("the recorder failed: " + shown).c_str());
            return;
        }
        state.PauseTiming();
        m.bytes = static_cast<int64_t>(fs::file_size(dir / output));
        if (const char* keep = std::getenv("RECORD_BENCH_KEEP"))
            fs::copy_file(dir / output,
                          fs::path(keep) / (std::to_string(int(activity)) + "-" +
                                            std::to_string(int(recorder)) + "-" + output),
                          fs::copy_options::overwrite_existing);
        int64_t frames = 0;
        if (recorder == Recorder::Recpack) {
            m.bytes -= static_cast<int64_t>(fs::file_size(player));
            std::smatch match;
            if (std::regex_search(shown, match, std::regex(R"(\((\d+) frames, (\d+) late\))"))) {
                frames = std::stoll(match[1]);
                m.late = std::stoll(match[2]);
            }
        } else {
            // x11grab drops the pictures its encoder cannot take in time: count those kept.
            std::string counted;
            Measured probe;
            if (RunMeasured({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v",
                             "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", output},
                            server.Display(), dir, probe, counted))
                frames = std::atoll(counted.c_str());
        }
        state.counters["frames_kept"] = double(frames);
        state.counters["cpu_percent"] = 100.0 * m.cpuSeconds / m.wallSeconds;
        state.counters["mb_per_minute"] = double(m.bytes) / (1024.0 * 1024.0) * 60.0 / kSeconds;
        if (m.late >= 0) state.counters["late_frames"] = double(m.late);
        state.ResumeTiming();
    }
}

#define RECORD_BENCH(name, activity, recorder)                                   \
    void name(benchmark::State& state) { Record(state, activity, recorder); }     \
    BENCHMARK(name)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()

RECORD_BENCH(BM_TypicalRecpack, Activity::Typical, Recorder::Recpack);
RECORD_BENCH(BM_TypicalZmbv, Activity::Typical, Recorder::Zmbv);
RECORD_BENCH(BM_TypicalX264LosslessUltrafast, Activity::Typical, Recorder::X264Ultrafast);
RECORD_BENCH(BM_TypicalX264LosslessMedium, Activity::Typical, Recorder::X264Medium);
RECORD_BENCH(BM_StillRecpack, Activity::Still, Recorder::Recpack);
RECORD_BENCH(BM_StillZmbv, Activity::Still, Recorder::Zmbv);
RECORD_BENCH(BM_FullScreenVideoRecpack, Activity::FullScreenVideo, Recorder::Recpack);

}  // namespace
}  // namespace recplay::bench

int main(int argc, char** argv) {
    return recplay::bench::RunBenchmarks<QCoreApplication>(argc, argv);
}
