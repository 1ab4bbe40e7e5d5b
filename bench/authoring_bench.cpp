// recpack's authoring jobs on desktop-like content: a minute of the demo session at
// 1920 × 1080, 10 frames/s, encoded in the set-up to H.264, FFV1, ZMBV (16-bit) and x264's
// lossless RGB, with a key frame every 10 s. Measured on one core: a build from the H.264
// video (real-time factor) and of its last ten seconds, an rgb565 build from the FFV1 video with its size beside
// ZMBV's and x264's lossless RGB, and an export to H.264. Apart from those: the peak memory
// of `recpack build` of 20 minutes and of 3 hours of a small video with sound.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/benchtools.h"
#include "media/recordingbuilder.h"
#include "media/videooutput.h"
#include "tools/recpack/videoexport.h"
#include "writer/bytesink.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

constexpr double kSeconds = 60;

// The inputs live in a temporary folder, or in AUTHORING_BENCH_DIR when it is set: there
// they are kept, and a later run uses them as they are.
struct Inputs {
    QTemporaryDir temporary;
    fs::path folder = qEnvironmentVariableIsEmpty("AUTHORING_BENCH_DIR")
                          ? fs::path(temporary.path().toStdString())
                          : fs::path(qgetenv("AUTHORING_BENCH_DIR").toStdString());
    fs::path h264, ffv1, zmbv, x264rgb, player;

    fs::path In(const char* name) const { return folder / name; }
};

// The set-up: every encoding of the same pictures, made once per run (two threads: only the
// measured jobs keep to one core).
const Inputs& SetUp() {
    static const Inputs* inputs = [] {
        auto* in = new Inputs;
        in->h264 = in->In("desktop.mp4");
        in->ffv1 = in->In("desktop.mkv");
        in->zmbv = in->In("desktop-zmbv.avi");
        in->x264rgb = in->In("desktop-x264rgb.mkv");
        in->player = in->In("player");
        fs::create_directories(in->folder);
        if (fs::exists(in->h264) && fs::exists(in->ffv1) && fs::exists(in->zmbv) &&
            fs::exists(in->x264rgb))
            return in;
        const DemoOptions demo = bench::FullHdDemo();
        const auto scene = MakeDemoScene(demo);
        const int key = demo.framesPerSecond * demo.keyFrameSeconds;
        const auto output = [&](const fs::path& path, const char* codec, const char* format,
                                std::map<std::string, std::string> settings) {
            VideoOutputOptions o;
            o.path = path.string();
            o.videoCodec = codec;
            o.pixelFormat = format;
            o.width = demo.width;
            o.height = demo.height;
            o.frameRate = demo.framesPerSecond;
            settings["g"] = std::to_string(key);
            o.videoSettings = std::move(settings);
            o.threads = 2;
            return std::make_unique<VideoOutput>(o);
        };
        std::vector<std::unique_ptr<VideoOutput>> outputs;
        outputs.push_back(
            output(in->h264, "libx264", "yuv420p", {{"crf", "20"}, {"preset", "veryfast"}}));
        outputs.push_back(output(in->ffv1, "ffv1", "bgr0", {{"level", "3"}}));
        outputs.push_back(output(in->zmbv, "zmbv", "rgb565le", {}));
        outputs.push_back(
            output(in->x264rgb, "libx264rgb", "bgr0", {{"qp", "0"}, {"preset", "veryfast"}}));
        for (int32_t k = 0; k < scene->FrameCount(); ++k) {
            const QImage picture = scene->Picture(k).convertToFormat(QImage::Format_RGB32);
            for (auto& o : outputs)
                o->AddPicture(picture, int64_t(k) * 1000 / demo.framesPerSecond);
        }
        for (auto& o : outputs) o->Finish();
        return in;
    }();
    return *inputs;
}

void ReportRealTime(benchmark::State& state, const std::vector<double>& seconds) {
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    state.counters["realtime_x"] = kSeconds / sorted[sorted.size() / 2];
}

void BM_BuildFromH264(benchmark::State& state) {
    const Inputs& in = SetUp();
    std::vector<double> seconds;
    int64_t bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BuildOptions o;
        o.input = in.h264.string();
        MemorySink recording;
        const BuiltRecording built = BuildRecording(o, recording);
        seconds.push_back(bench::MsSince(start) / 1000);
        bytes = recording.Size();
        state.counters["lossless"] = built.coding == TileCoding::Lossless;
    }
    ReportRealTime(state, seconds);
    state.counters["recording_MB"] = double(bytes) / 1e6;
}

// The last ten seconds of the H.264 video (--from 50): a seek to the key frame before the
// range, so the time is that of ten seconds, not of the whole minute.
void BM_BuildLastTenSecondsFromH264(benchmark::State& state) {
    const Inputs& in = SetUp();
    int32_t frames = 0;
    for (auto _ : state) {
        BuildOptions o;
        o.input = in.h264.string();
        o.from = kSeconds - 10;
        MemorySink recording;
        frames = BuildRecording(o, recording).frames;
    }
    state.counters["frames"] = frames;
}

void BM_BuildLosslessFromFFV1(benchmark::State& state) {
    const Inputs& in = SetUp();
    std::vector<double> seconds;
    int64_t recordingBytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BuildOptions o;
        o.input = in.ffv1.string();
        o.coding = TileCoding::Rgb565;
        // The export benchmark plays this recording back.
        const std::vector<uint8_t> program(4096, 0x90);
        fs::remove(in.player);
        FileSink file(in.player.string());
        file.Write(program);
        BuildRecording(o, file);
        file.Flush();
        seconds.push_back(bench::MsSince(start) / 1000);
        recordingBytes = file.Size() - int64_t(program.size());
    }
    ReportRealTime(state, seconds);
    state.counters["recpack_rgb565_MB"] = double(recordingBytes) / 1e6;
    state.counters["zmbv16_MB"] = double(fs::file_size(in.zmbv)) / 1e6;
    state.counters["x264rgb_lossless_MB"] = double(fs::file_size(in.x264rgb)) / 1e6;
}

void BM_ExportToH264(benchmark::State& state) {
    const Inputs& in = SetUp();
    if (!fs::exists(in.player)) {
        state.SkipWithError("run BM_BuildLosslessFromFFV1 first: it writes the recording");
        return;
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ExportCommand e;
        e.input = in.player.string();
        e.output = in.In("export.mp4").string();
        std::ostringstream err;
        if (RunExport(e, err) != 0) {
            state.SkipWithError(err.str().c_str());
            return;
        }
        seconds.push_back(bench::MsSince(start) / 1000);
    }
    ReportRealTime(state, seconds);
    state.counters["mp4_MB"] = double(fs::file_size(in.In("export.mp4"))) / 1e6;
}

// `recpack build` of a long small video with stereo sound (64 × 48, 25 pictures a second,
// H.264 and AAC, made with the ffmpeg program), run as the real command: its peak memory
// (the child's maximum resident set) must not grow with the input's length.
void BM_BuildLongInput(benchmark::State& state) {
    static const Inputs in;  // the folder only: none of the demo's encodings
    const int64_t minutes = state.range(0);
    const fs::path input = in.In(("long-" + std::to_string(minutes) + "min.mp4").c_str());
    if (!fs::exists(input)) {
        const std::string make =
            "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100 -filter_complex "
            "'[1:a]aformat=channel_layouts=stereo[a]' -map 0:v -map '[a]' -t " +
            std::to_string(minutes * 60) + " -c:v libx264 -preset veryfast -c:a aac '" +
            input.string() + "'";
        if (std::system(make.c_str()) != 0) {
            state.SkipWithError("the ffmpeg program cannot make the input");
            return;
        }
    }
    const fs::path program = in.In("program");
    std::ofstream(program) << std::string(3000, 'P');
    const fs::path output = in.In("long-player");
    std::vector<double> seconds, peakMiB;
    for (auto _ : state) {
        std::vector<std::string> words = {RECPACK_PROGRAM, "build", input.string(), "-o",
                                          output.string(), "--player", program.string()};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("recpack cannot be started");
            return;
        }
        int status = 0;
        struct rusage usage {};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("recpack build failed");
            return;
        }
        seconds.push_back(bench::MsSince(start) / 1000);
        peakMiB.push_back(double(usage.ru_maxrss) / 1024);  // kibibytes on Linux
    }
    std::sort(seconds.begin(), seconds.end());
    std::sort(peakMiB.begin(), peakMiB.end());
    state.counters["wall_s_median"] = seconds[seconds.size() / 2];
    state.counters["peak_MiB_median"] = peakMiB[peakMiB.size() / 2];
    state.counters["peak_MiB_worst"] = peakMiB.back();
    state.counters["player_MB"] = double(fs::file_size(output)) / 1e6;
    fs::remove(output);
}

BENCHMARK(BM_BuildLongInput)
    ->Arg(20)
    ->Arg(180)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK(BM_BuildFromH264)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_BuildLastTenSecondsFromH264)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK(BM_BuildLosslessFromFFV1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime();
BENCHMARK(BM_ExportToH264)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace
}  // namespace recplay

int main(int argc, char** argv) {
    return recplay::bench::RunBenchmarks<QGuiApplication>(argc, argv);
}
