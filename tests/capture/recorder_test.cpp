// The recorder's capture loop with a scripted source and a sink that keeps what it gets: the
// frames come at their ticks whatever happens, a slow picture leaves repeated frames, a
// pause cuts the recording, a slow writer makes frames repeat instead of memory grow, and
// clicks land on their frames.

#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "capture/encoderthread.h"
#include "capture/recorder.h"

namespace recplay {
namespace {

using namespace std::chrono;

// A 64 × 48 picture whose top-left 8 × 8 block takes a new colour every grab; the grab of
// some frames takes long; clicks are delivered as scripted by grab number.
class ScriptedSource : public CaptureSource {
public:
    std::map<int, milliseconds> slowGrabs;           // grab number → how long it takes
    std::map<int, std::vector<CapturedClick>> clicks;  // grab number → clicks it delivers
    std::vector<CaptureClock::time_point> grabTimes;

    Result<std::vector<MonitorInfo>> ListMonitors() override { return std::vector<MonitorInfo>{}; }
    Status Start(const CaptureTarget&, const CaptureOptions&) override {
        picture_ = QImage(64, 48, QImage::Format_RGB32);
        picture_.fill(Qt::white);
        return {};
    }
    QSize FrameSize() const override { return picture_.size(); }
    std::string Description() const override { return "scripted"; }
    Result<CapturedFrame> Grab() override {
        const int n = static_cast<int>(grabTimes.size());
        grabTimes.push_back(CaptureClock::now());
        if (auto slow = slowGrabs.find(n); slow != slowGrabs.end())
            std::this_thread::sleep_for(slow->second);
        QPainter(&picture_).fillRect(0, 0, 8, 8, QColor::fromRgb(QRgb(0xff000000 | (n * 77777))));
        CapturedFrame frame;
        frame.picture = &picture_;
        frame.changesKnown = n > 0;
        if (n > 0) frame.changed = {QRect(0, 0, 8, 8)};
        if (auto c = clicks.find(n); c != clicks.end()) frame.clicks = c->second;
        return frame;
    }
    void Stop() override {}

private:
    QImage picture_;
};

// Keeps the frames' tile counts and the clicks; each frame with tiles may take a while.
class KeepingSink : public RecordingSink {
public:
    milliseconds perTiledFrame{0};
    std::vector<size_t> tileCounts;
    std::vector<ClickMark> clicks;
    std::vector<steady_clock::time_point> flushes;

    Status AddFrame(const CursorSample&, const std::vector<Tile>& tiles) override {
        if (!tiles.empty()) std::this_thread::sleep_for(perTiledFrame);
        tileCounts.push_back(tiles.size());
        return {};
    }
    Status AddSound(std::span<const int16_t>) override { return {}; }
    Status AddClick(const ClickMark& click) override {
        clicks.push_back(click);
        return {};
    }
    Status Flush() override {
        flushes.push_back(steady_clock::now());
        return {};
    }
    int64_t BytesWritten() const override { return 0; }
};

// Pauses at a set time and resumes after a while; never stops (the frame limit ends it).
class PausingControl : public RecorderControl {
public:
    std::optional<CaptureClock::time_point> pauseAt, resumeAt;
    Request Poll(bool) override {
        const auto now = CaptureClock::now();
        if (pauseAt && now >= *pauseAt) {
            pauseAt.reset();
            return Request::PauseOrResume;
        }
        if (!pauseAt && resumeAt && now >= *resumeAt) {
            resumeAt.reset();
            return Request::PauseOrResume;
        }
        return Request::None;
    }
};

struct RecordedRun {
    RecorderResult result;
    CaptureClock::time_point started, ended;
};

RecordedRun Record(ScriptedSource& source, KeepingSink& sink, RecorderControl& control, int frames,
           int64_t mostPendingBytes = int64_t{1} << 30) {
    EXPECT_TRUE(source.Start({}, {}).ok());
    EncoderThread encoder(sink, std::nullopt, mostPendingBytes);
    RecorderSettings settings;
    settings.frameInterval = 40;
    settings.mostFrames = frames;
    Recorder recorder(source, nullptr, encoder, control, settings);
    RecordedRun run;
    run.started = CaptureClock::now();
    run.result = recorder.Run();
    run.ended = CaptureClock::now();
    EXPECT_TRUE(encoder.Finish(run.result.length).ok());
    return run;
}

TEST(Recorder, ASlowPictureLeavesRepeatedFramesAndTheTimelineKeepsItsTicks) {
    ScriptedSource source;
    source.slowGrabs[5] = milliseconds(130);
    KeepingSink sink;
    PausingControl control;
    const RecordedRun run = Record(source, sink, control, 25);

    EXPECT_EQ(run.result.frames, 25);
    EXPECT_EQ(run.result.length, milliseconds(1000));
    ASSERT_EQ(sink.tileCounts.size(), 25u);
    // Frames 6 and 7 passed while frame 5 was taken (frame 8's tick had just come).
    EXPECT_GE(run.result.late, 2);
    EXPECT_LE(run.result.late, 3);
    for (int f : {6, 7}) EXPECT_EQ(sink.tileCounts[size_t(f)], 0u) << "frame " << f;
    // Every picture is taken at its tick or later, never early; the whole run lasts its
    // frames' time, not that plus the slow picture's.
    const CaptureClock::time_point start = source.grabTimes.front();
    EXPECT_EQ(source.grabTimes.size(), size_t(25 - run.result.late));
    EXPECT_LT(run.ended - run.started, milliseconds(1000 + 60));
    int frame = 0;
    for (size_t g = 0; g < source.grabTimes.size(); ++g, ++frame) {
        if (g == 6) frame += static_cast<int>(run.result.late);
        EXPECT_GE(source.grabTimes[g] - start, milliseconds(40 * frame) - microseconds(500))
            << "grab " << g;
    }
}

TEST(Recorder, APauseCutsTheRecordingAndDropsWhatHappensDuringIt) {
    ScriptedSource source;
    KeepingSink sink;
    PausingControl control;
    const auto now = CaptureClock::now();
    control.pauseAt = now + milliseconds(210);   // after frame 5 (taken at 200 ms)
    control.resumeAt = now + milliseconds(600);  // a cut of about 400 ms
    // A click during the pause is dropped; one after it lands on the first frame taken at or
    // after it.
    const auto later = now + milliseconds(850);
    source.clicks[12] = {{now + milliseconds(400), QPoint(5, 5), 1}, {later, QPoint(6, 7), 1}};
    const RecordedRun run = Record(source, sink, control, 15);

    EXPECT_EQ(run.result.frames, 15);
    EXPECT_EQ(run.result.late, 0);
    EXPECT_GE(run.ended - run.started, milliseconds(15 * 40 + 350));
    // Frame 6, the first after the pause, is taken a pause's length after its tick.
    EXPECT_GE(source.grabTimes[6] - source.grabTimes[5], milliseconds(350));
    ASSERT_EQ(sink.clicks.size(), 1u);
    EXPECT_EQ(sink.clicks[0].x, 6);
    const auto firstAfter =
        std::lower_bound(source.grabTimes.begin(), source.grabTimes.end(), later - milliseconds(1));
    EXPECT_EQ(sink.clicks[0].frame, firstAfter - source.grabTimes.begin());
}

TEST(Recorder, ASlowWriterMakesFramesRepeatInsteadOfPilingUp) {
    ScriptedSource source;
    KeepingSink sink;
    sink.perTiledFrame = milliseconds(150);
    PausingControl control;
    // Room for two frames' tiles (8 × 8 pixels each) waiting, no more.
    const RecordedRun run = Record(source, sink, control, 30, 2 * 8 * 8 * 4);

    EXPECT_EQ(run.result.frames, 30);
    ASSERT_EQ(sink.tileCounts.size(), 30u);
    EXPECT_GT(run.result.late, 15);
    EXPECT_LT(source.grabTimes.size(), 15u);
}

// A writer that never catches up (every frame queued before the first is written) is still
// told to put the recording on the disk about every second, not only once the queue empties.
TEST(Recorder, AWriterThatFallsBehindIsStillFlushedEverySecond) {
    KeepingSink sink;
    sink.perTiledFrame = milliseconds(100);
    const auto started = steady_clock::now();
    {
        EncoderThread encoder(sink, std::nullopt, int64_t{1} << 30);
        QImage block(8, 8, QImage::Format_RGB32);
        block.fill(Qt::red);
        for (int k = 0; k < 30; ++k) encoder.QueueFrame({}, {Tile{QRect(0, 0, 8, 8), block}});
        ASSERT_TRUE(encoder.Finish(nanoseconds(0)).ok());
    }
    ASSERT_EQ(sink.tileCounts.size(), 30u);
    // Three seconds of writing: flushes along the way, none more than a second and a half apart.
    ASSERT_GE(sink.flushes.size(), 3u);
    auto previous = started;
    for (const auto& at : sink.flushes) {
        EXPECT_LT(at - previous, milliseconds(1600));
        previous = at;
    }
}

}  // namespace
}  // namespace recplay
