// The search for idle stretches in a one-hour recording, as the player's worker thread runs
// it: every frame record walked (no picture decoded), then the sound of the still stretches
// decoded and its level measured.
//
// The recording: 320 × 200 at 10 frames a second, key frames every 10 s, the cursor
// recorded, and a Layer III sound track (22050 Hz, mono). Each minute: 20 s of work (a block
// moves, the cursor with it, a melody plays), then 40 s of a still screen with a quiet hiss,
// broken up every other minute by two seconds of a voice-like tone.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "audio/audiotrack.h"
#include "bench/benchtools.h"
#include "container/playerfile.h"
#include "platform/stream.h"
#include "video/idlestretches.h"
#include "video/recordingopen.h"
#include "writer/demo.h"
#include "writer/layer3trackwriter.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {
namespace {

constexpr int kSeconds = 3600;
constexpr int kFramesPerSecond = 10;

bool Working(int second) {
    return second % 60 < 20;
}

std::vector<uint8_t> HourOfSound() {
    const WaveFormat format = DemoMelodyFormat();
    const std::vector<uint8_t> melody = DemoMelody(20);
    const size_t perSecond = format.nAvgBytesPerSec;
    std::vector<uint8_t> pcm(perSecond * kSeconds);
    std::mt19937 rng(3);
    for (int s = 0; s < kSeconds; ++s) {
        uint8_t* out = pcm.data() + size_t(s) * perSecond;
        if (Working(s)) {
            std::copy_n(melody.begin() + (s % 60) * perSecond, perSecond, out);
            continue;
        }
        const bool voice = (s / 60) % 2 == 1 && s % 60 >= 40 && s % 60 < 42;
        for (size_t i = 0; i + 1 < perSecond; i += 2) {
            const double t = double(i / 2) / format.nSamplesPerSec;
            const auto v = voice ? int16_t(5000 * std::sin(2 * M_PI * 180 * t) *
                                           (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t)))
                                 : int16_t(int(rng() % 81) - 40);
            out[i] = uint8_t(v & 0xff);
            out[i + 1] = uint8_t((v >> 8) & 0xff);
        }
    }
    return WriteLayer3Track(format, pcm);
}

// The player file, written once per run.
struct HourFile {
    HourFile() {
        path = (std::filesystem::temp_directory_path() / "recplay_idle_bench").string();
        RecordingOptions o;
        o.width = 320;
        o.height = 200;
        o.frameInterval = 1000 / kFramesPerSecond;
        o.keyFrameInterval = 10 * kFramesPerSecond;
        o.picture.coding = PictureCoding::Extended2;
        o.audioTrack = HourOfSound();
        o.audioPlacement = AudioPlacement::BeforeFrames;
        o.audioKind = akMpegLayer3;
        RecordingWriter writer(o);
        QImage picture(o.width, o.height, QImage::Format_RGB32);
        int x = 0;
        QImage shape(16, 16, QImage::Format_ARGB32);
        shape.fill(Qt::white);
        for (int k = 0; k < kSeconds * kFramesPerSecond; ++k) {
            if (Working(k / kFramesPerSecond)) x = (x + 3) % (o.width - 40);
            picture.fill(QColor(40, 60, 90));
            QPainter(&picture).fillRect(x, 80, 40, 30, QColor(240, 200, 40));
            writer.AddFrame(picture, {x + 20, 95, k == 0 ? shape : QImage()});
        }
        const auto bytes = MakeSingleRecordingPlayerFile(std::vector<uint8_t>(512, 0xCC), writer);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        FileStream stream;
        stream.Open(path);
        auto layout = LocateRecordings(stream);
        if (!layout) throw std::runtime_error("the benchmark's player file does not open");
        auto opened = OpenRecording(stream, layout->catalog.at(0), MakeProtection(*layout, {}));
        if (!opened || !opened->audio.audioStart)
            throw std::runtime_error("the recording does not open");
        recording = IdleRecordingOf(opened->state);
        sound =
            IdleSoundTrack{path, akMpegLayer3, *opened->audio.audioStart, opened->audio.audioLimit};
    }
    ~HourFile() { std::filesystem::remove(path); }
    std::string path;
    IdleRecording recording;
    IdleSoundTrack sound;
};

const HourFile& Hour() {
    static const HourFile file;
    return file;
}

// The whole search, frame records and sound.
void BM_IdleSearchOneHour(benchmark::State& state) {
    const HourFile& f = Hour();
    size_t found = 0;
    for (auto _ : state) {
        const auto stretches = FindIdleStretches(f.path, f.recording, &f.sound, 3000);
        found = stretches.size();
        benchmark::DoNotOptimize(stretches.data());
    }
    state.counters["stretches"] = double(found);
}
BENCHMARK(BM_IdleSearchOneHour)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The frame records alone (a recording without sound).
void BM_IdleSearchOneHourNoSound(benchmark::State& state) {
    const HourFile& f = Hour();
    for (auto _ : state) {
        const auto stretches = FindIdleStretches(f.path, f.recording, nullptr, 3000);
        benchmark::DoNotOptimize(stretches.data());
    }
}
BENCHMARK(BM_IdleSearchOneHourNoSound)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace
}  // namespace recplay

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
