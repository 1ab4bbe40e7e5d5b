// How decoding scales with what a recording holds: a seek over tens of thousands of small
// tiles after one key frame, and a one-hour 1920 × 1080 recording read from a file (open to
// first picture, and the memory the decode path holds while it plays, against a
// one-minute recording of the same content).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "bench/benchtools.h"
#include "container/playerfile.h"
#include "platform/stream.h"
#include "video/framesource.h"
#include "video/recordingopen.h"
#include "writer/demo.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {
namespace {

// A player file in memory opened at its only recording.
struct Opened {
    explicit Opened(Stream& stream) {
        auto layout = LocateRecordings(stream);
        auto opened = OpenRecording(stream, layout->catalog[0], Protection{});
        recording = std::make_unique<OpenedRecording>(std::move(*opened));
        source = std::make_unique<FrameSource>(stream, recording->state);
    }
    std::unique_ptr<OpenedRecording> recording;
    std::unique_ptr<FrameSource> source;
};

// A key frame, then one frame of `tiles` tiles of 8 × 8 pixels at random places.
std::vector<uint8_t> ManySmallTiles(int tiles) {
    RecordingOptions o;
    o.width = 1920;
    o.height = 1080;
    o.keyFrameInterval = 0;
    o.picture.coding = PictureCoding::Extended2;
    RecordingWriter writer(o);
    DemoOptions demo = bench::FullHdDemo();
    writer.AddFrame(DemoScene(demo).Picture(0), {});
    std::mt19937 rng(5);
    std::vector<std::pair<QRect, QImage>> small;
    QImage tile(8, 8, QImage::Format_RGB32);
    for (int i = 0; i < tiles; ++i) {
        tile.fill(QColor::fromRgb(rng() & 0xFFFFFF));
        small.emplace_back(QRect(int(rng() % (1920 - 8)), int(rng() % (1080 - 8)), 8, 8), tile);
    }
    writer.AddFrameTiles({}, small);
    writer.AddFrameTiles({}, {});
    return MakeSingleRecordingPlayerFile({}, writer);
}

void SeekOverSmallTiles(benchmark::State& state) {
    const auto file = ManySmallTiles(int(state.range(0)));
    MemoryStream stream{std::span<const uint8_t>(file)};
    Opened o(stream);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!o.source->SeekTo(2)) state.SkipWithError("seek failed");
        ms.push_back(bench::MsSince(start));
    }
    bench::ReportMedianAndWorst(state, std::move(ms));
    state.counters["decoded"] = double(o.source->DecodedPictures()) / double(state.iterations());
}

// A long desktop session at 1920 × 1080, 10 frames/s, a key frame every 10 s: the demo's
// screen, a clock in the corner that changes every second, a cursor that moves every
// frame. Written to a file once per length.
const std::string& LongRecordingFile(int minutes) {
    static QTemporaryDir dir;
    static std::map<int, std::string> paths;
    auto& path = paths[minutes];
    if (!path.empty()) return path;
    RecordingOptions o;
    o.width = 1920;
    o.height = 1080;
    o.frameInterval = 100;
    o.keyFrameInterval = 100;
    o.picture.coding = PictureCoding::Extended2;
    RecordingWriter writer(o);
    const QImage screen = DemoScene(bench::FullHdDemo()).Picture(0);
    QImage arrow(12, 19, QImage::Format_ARGB32);
    arrow.fill(Qt::white);
    const int frames = minutes * 600;
    QImage clock(60, 20, QImage::Format_RGB32);
    for (int k = 0; k < frames; ++k) {
        CursorSample cursor{200 + (k * 7) % 1500, 300 + (k * 3) % 600, k == 0 ? arrow : QImage()};
        if (k == 0) {
            writer.AddFrame(screen, cursor);
            continue;
        }
        std::vector<std::pair<QRect, QImage>> tiles;
        if (k % 10 == 0) {
            clock.fill(QColor(40, 40, 40));
            QPainter(&clock).fillRect(0, 0, (k / 10) % 60, 20, QColor(220, 220, 220));
            tiles.emplace_back(QRect(1850, 1055, 60, 20), clock);
        }
        writer.AddFrameTiles(cursor, tiles);
    }
    const auto bytes = MakeSingleRecordingPlayerFile(std::vector<uint8_t>(4096, 0), writer);
    path = dir.filePath(QStringLiteral("long-%1").arg(minutes)).toStdString();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// The resident memory of this process, in MB.
double ResidentMb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

// Open to first picture: the file opened, its recordings located, the recording opened,
// frame 0 decoded.
void OpenToFirstPicture(benchmark::State& state) {
    const std::string& path = LongRecordingFile(int(state.range(0)));
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FileStream file;
        if (!file.Open(path)) state.SkipWithError("cannot open");
        Opened o(file);
        if (!o.source->SeekTo(0) || !o.source->Next()) state.SkipWithError("no first picture");
        ms.push_back(bench::MsSince(start));
    }
    bench::ReportMedianAndWorst(state, std::move(ms));
}

// Plays every frame of the recording from its file and reports how much the resident
// memory grew from before the open to the end (frame picture, decode scratch, the
// recording's tables), and what it is in all.
void PlayMemory(benchmark::State& state) {
    const std::string& path = LongRecordingFile(int(state.range(0)));
    double grown = 0, resident = 0;
    for (auto _ : state) {
        const double before = ResidentMb();
        FileStream file;
        if (!file.Open(path)) state.SkipWithError("cannot open");
        Opened o(file);
        double peak = before;
        const int32_t frames = o.recording->state.FrameCount();
        for (int32_t k = 0; k < frames; ++k) {
            if (!o.source->Next()) state.SkipWithError("frame unreadable");
            if (k % 1000 == 0) peak = std::max(peak, ResidentMb());
        }
        peak = std::max(peak, ResidentMb());
        grown = peak - before;
        resident = peak;
    }
    state.counters["grown_mb"] = grown;
    state.counters["resident_mb"] = resident;
}

BENCHMARK(SeekOverSmallTiles)->Arg(60000)->Arg(400000)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenToFirstPicture)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(PlayMemory)->Arg(1)->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace recplay

int main(int argc, char** argv) { return recplay::bench::RunBenchmarks<QGuiApplication>(argc, argv); }
