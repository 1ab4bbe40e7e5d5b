// The sound capture against a PulseAudio server started here (a null sink, recorded from its
// monitor), and the sound timeline that places captured sound on the recording's time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "capture/soundcapture.h"
#include "capture/soundtimeline.h"
#include "capture/requireserver.h"
#include "capture/testservers.h"
#include "capture/tone.h"

namespace recplay {
namespace {

using namespace std::chrono;
using test::PulseServer;

TEST(SoundCapture, TheMonitorOfASinkRecordsWhatIsPlayedWithItsTime) {
    RECPLAY_REQUIRE_SERVER("pulseaudio");
    PulseServer server;
    ASSERT_TRUE(server.Ready()) << "the PulseAudio server did not start";

    Result<std::vector<SoundSourceInfo>> sources = ListSoundSources();
    ASSERT_TRUE(sources.ok()) << sources.error();
    const auto monitor = std::find_if(sources->begin(), sources->end(),
                                      [](const auto& s) { return s.name == "sink.monitor"; });
    ASSERT_NE(monitor, sources->end());
    EXPECT_TRUE(monitor->monitor);

    Result<std::unique_ptr<SoundCapture>> capture = SoundCapture::Open(kDefaultOutputMonitor);
    ASSERT_TRUE(capture.ok()) << capture.error();
    EXPECT_EQ((*capture)->Source().name, "sink.monitor");
    const SoundFormat format = (*capture)->Format();
    EXPECT_EQ(format.rate, 44100);
    EXPECT_EQ(format.channels, 2);

    CaptureClock::time_point toneHandedOver;
    ASSERT_TRUE(test::PlayTone(
        "sink", 0.5, 0.5,
        [](void* at) { *static_cast<CaptureClock::time_point*>(at) = CaptureClock::now(); },
        &toneHandedOver));
    std::this_thread::sleep_for(milliseconds(200));
    const std::vector<SoundChunk> chunks = (*capture)->Take();
    ASSERT_FALSE(chunks.empty());
    EXPECT_TRUE((*capture)->Health().ok());

    // The tone's first loud sample, at the time its chunk says.
    std::optional<CaptureClock::time_point> loud;
    for (const SoundChunk& c : chunks) {
        for (size_t i = 0; i < c.samples.size() && !loud; ++i)
            if (std::abs(c.samples[i]) > 4000)
                loud = c.time + nanoseconds(int64_t(i / 2) * 1000000000 / format.rate);
        if (loud) break;
    }
    ASSERT_TRUE(loud) << "the tone was not recorded";
    EXPECT_LT(std::abs(duration<double>(*loud - toneHandedOver).count()), 0.06);
}

TEST(SoundCapture, NoServerOrNoSuchSourceIsAClearError) {
    RECPLAY_REQUIRE_SERVER("pulseaudio");
    {
        PulseServer server;
        ASSERT_TRUE(server.Ready());
        Result<std::unique_ptr<SoundCapture>> none = SoundCapture::Open("nope");
        ASSERT_FALSE(none.ok());
        EXPECT_NE(none.error().detail.find("no source nope"), std::string::npos);
    }
    setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
    EXPECT_FALSE(ListSoundSources().ok());
    Result<std::unique_ptr<SoundCapture>> capture = SoundCapture::Open("");
    ASSERT_FALSE(capture.ok());
    EXPECT_NE(capture.error().detail.find("no sound server"), std::string::npos);
    unsetenv("PULSE_SERVER");
}

// Sound from a card whose clock runs `drift` fast against the monotonic clock, in chunks
// of 20 ms whose capture times jitter; marks (loud single samples) at known moments must
// come out at those moments of the timeline.
TEST(SoundTimeline, PlacesSoundOnTheRecordingsTimeAcrossDriftJitterLateStartsAndGaps) {
    struct Case {
        const char* name;
        double drift;      // the card's clock against the monotonic one
        double jitter;     // seconds, either way
        double start;      // the first sample's time
        double gapAt, gap; // a stretch the server lost
        double seconds;
    };
    const Case cases[] = {
        {"steady", 0, 0, 0, 0, 0, 60},
        {"fast card over 30 minutes", 0.0005, 0.003, 0, 0, 0, 1800},
        {"slow card with jitter", -0.002, 0.004, 0, 0, 0, 300},
        {"starts late", 0.0001, 0.002, 0.45, 0, 0, 60},
        {"starts early", 0, 0.002, -0.3, 0, 0, 60},
        {"a gap", 0, 0.002, 0, 20, 1.5, 60},
    };
    constexpr int kRate = 8000;
    constexpr int kChunk = 160;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundTimeline timeline({kRate, 1});
        std::mt19937 random(7);
        std::uniform_real_distribution<double> jitter(-c.jitter, c.jitter);
        std::vector<double> marks;
        for (double at = 5; at < c.seconds - 2; at += c.seconds / 7)
            if (!(at >= c.gapAt && at < c.gapAt + c.gap + 0.1)) marks.push_back(at);
        std::vector<int16_t> out;
        const double cardRate = kRate * (1 + c.drift);  // samples per monotonic second
        int64_t taken = 0;  // card samples made so far
        for (;;) {
            const double at = c.start + double(taken) / cardRate;
            if (at >= c.seconds) break;
            std::vector<int16_t> chunk(kChunk, 0);
            for (double m : marks) {
                const int64_t index = std::llround((m - c.start) * cardRate) - taken;
                if (index >= 0 && index < kChunk) chunk[size_t(index)] = 30000;
            }
            taken += kChunk;
            if (at >= c.gapAt && at < c.gapAt + c.gap) continue;  // lost
            timeline.Add(duration_cast<nanoseconds>(duration<double>(at + jitter(random))), chunk);
            const std::vector<int16_t> placed = timeline.Take();
            out.insert(out.end(), placed.begin(), placed.end());
        }
        timeline.FinishAt(duration_cast<nanoseconds>(duration<double>(c.seconds)));
        const std::vector<int16_t> rest = timeline.Take();
        out.insert(out.end(), rest.begin(), rest.end());
        // The track ends at the end, or within the last chunk after it.
        EXPECT_GE(int64_t(out.size()), int64_t(c.seconds * kRate));
        EXPECT_LE(int64_t(out.size()), int64_t(c.seconds * kRate) + kChunk);

        for (double m : marks) {
            // The loudest sample within half a second of where the mark belongs.
            const int64_t expected = std::llround(m * kRate);
            int64_t best = -1;
            for (int64_t i = std::max<int64_t>(0, expected - kRate / 2);
                 i < std::min<int64_t>(int64_t(out.size()), expected + kRate / 2); ++i)
                if (best < 0 || std::abs(out[size_t(i)]) > std::abs(out[size_t(best)])) best = i;
            ASSERT_GE(best, 0);
            EXPECT_GT(std::abs(out[size_t(best)]), 5000) << "mark at " << m;
            EXPECT_LT(std::abs(double(best - expected) / kRate), 0.02) << "mark at " << m;
        }
        if (c.start > 0) {
            const auto firstSound = std::find_if(out.begin(), out.end(), [](int16_t s) { return s; });
            EXPECT_GE(double(firstSound - out.begin()) / kRate, 5 - 0.02);
        }
    }
}

}  // namespace
}  // namespace recplay
