// The wave output on a device that records what it is given, fed by the real sound thread
// from a track of known bytes: what is queued, in which order, with which silence; the
// audio clock; notices of earlier openings; requests that straddle an Open.

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "audio/waveoutput.h"
#include "audio/soundthread.h"
#include "platform/clock.h"
#include "tests/audio/soundkit.h"
#include "tests/platform/watchdog.h"

namespace recplay {
namespace {

using test::FakeDeviceLog;
using test::FakeTrack;
using test::FakeWaveOut;
using test::TrackBytes;

// 16-bit mono at 50 samples a second: one-second buffers of 100 bytes.
const WaveFormat kFormat = WaveFormat::Pcm(1, 50, 16);
constexpr int64_t kSecond = 100;

// A wave output on a recording device, with its sound thread serving a FakeTrack.
struct Rig {
    Rig(std::vector<int64_t> sizes, int64_t length, int64_t repeat = 0)
        : track(std::move(sizes), length, repeat) {}

    // The device has played its oldest buffer: the notice goes to the refill, and a request
    // the refill made is served before the test goes on.
    bool Complete() {
        WaveHeader* h = log->queued.front();
        log->queued.pop_front();
        const bool requeued = out.RefillBuffer(h);
        out.WaitIdle();
        return requeued;
    }
    // Plays until nothing is queued; returns the number of buffers written.
    size_t PlayOut() {
        while (!log->queued.empty()) Complete();
        return log->written.size();
    }
    std::vector<uint8_t> Written(size_t from = 0) const {
        std::vector<uint8_t> all;
        for (size_t i = from; i < log->written.size(); ++i)
            all.insert(all.end(), log->written[i].begin(), log->written[i].end());
        return all;
    }

    AutoResetEvent requestEvent;
    AutoResetEvent doneEvent;
    FakeTrack track;
    std::shared_ptr<FakeDeviceLog> log = std::make_shared<FakeDeviceLog>();
    WaveOutput out{requestEvent, doneEvent, std::make_unique<FakeWaveOut>(log)};
    SoundThread thread{requestEvent, doneEvent, &out, &track};
};

// A stretch of the expected sound: track bytes [from, to), or `to` bytes of silence.
struct Piece {
    bool silence;
    int64_t from, to;
};
Piece Track(int64_t from, int64_t to) {
    return {false, from, to};
}
Piece Silence(int64_t n) {
    return {true, 0, n};
}

std::vector<uint8_t> Expected(const std::vector<Piece>& pieces) {
    std::vector<uint8_t> out;
    for (const Piece& p : pieces) {
        const auto bytes =
            p.silence ? std::vector<uint8_t>(size_t(p.to), 0) : TrackBytes(p.from, p.to);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

struct StreamCase {
    const char* what;
    std::vector<int64_t> chunks;
    int64_t length;
    int64_t repeat;
    size_t buffers;
    std::vector<Piece> sound;
};

TEST(WaveOutput, PlaysEveryChunkInOrderAndTheEndOfTheTrackWhole) {
    const std::vector<StreamCase> cases = {
        {"a track shorter than a second", {60}, 60, 0, 1, {Track(0, 60), Silence(40)}},
        {"a track shorter than two seconds", {150}, 150, 0, 2, {Track(0, 150), Silence(50)}},
        {"a chunk that ends on a buffer's end", {200}, 200, 0, 2, {Track(0, 200)}},
        {"the next chunk completes a buffer", {250, 120}, 370, 0, 4, {Track(0, 370), Silence(30)}},
        {"a first chunk shorter than a second",
         {30, 40, 250},
         320,
         0,
         4,
         {Track(0, 70), Silence(30), Track(70, 320), Silence(50)}},
        {"chunks of exactly one second", {100, 100, 100}, 300, 0, 3, {Track(0, 300)}},
        {"many chunks across buffer ends", {}, 2630, 730, 27, {Track(0, 2630), Silence(70)}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.chunks, c.length, c.repeat);
        ASSERT_TRUE(rig.out.Open(kFormat, nullptr, 0));
        ASSERT_TRUE(rig.out.Start());
        EXPECT_EQ(rig.PlayOut(), c.buffers);
        EXPECT_EQ(rig.Written(), Expected(c.sound));
        EXPECT_TRUE(rig.out.Active());  // run dry, not closed
        for (const auto& b : rig.log->written) EXPECT_EQ(int64_t(b.size()), kSecond);
    }
}

TEST(WaveOutput, ClockCountsSecondsFromTheStartTime) {
    Rig rig({}, 100 * kSecond, 3 * kSecond);
    ASSERT_TRUE(rig.out.Open(kFormat, nullptr, 5000));
    ASSERT_TRUE(rig.out.Start());
    const int32_t atStart = rig.out.PlayedMs();
    EXPECT_GE(atStart, 5000);
    EXPECT_LT(atStart, 5000 + 500);
    ASSERT_TRUE(rig.Complete());
    ASSERT_TRUE(rig.Complete());
    const int32_t afterTwo = rig.out.PlayedMs();
    EXPECT_GE(afterTwo, 7000);
    EXPECT_LT(afterTwo, 7000 + 500);
    Sleep(60);
    EXPECT_GE(rig.out.PlayedMs(), afterTwo + 60);
}

TEST(WaveOutput, NoticesOfAnEarlierOpeningLeaveTheClockAlone) {
    Rig rig({}, 100 * kSecond, 3 * kSecond);
    ASSERT_TRUE(rig.out.Open(kFormat, nullptr, 0));
    ASSERT_TRUE(rig.out.Start());
    ASSERT_TRUE(rig.Complete());
    // Pause and resume before the notices of the reset have been handled.
    rig.out.Close();
    const std::vector<WaveHeader*> stale = rig.log->handedBack;
    ASSERT_EQ(stale.size(), 2u);
    rig.out.WaitIdle();
    rig.track.Seek(40 * kSecond);
    ASSERT_TRUE(rig.out.Open(kFormat, nullptr, 40000));
    ASSERT_TRUE(rig.out.Start());
    const size_t writtenBefore = rig.log->written.size();
    for (WaveHeader* h : stale) EXPECT_FALSE(rig.out.RefillBuffer(h));
    EXPECT_EQ(rig.log->written.size(), writtenBefore);
    EXPECT_LT(rig.out.PlayedMs(), 40000 + 500);
    // The new opening streams on from the seek position.
    ASSERT_TRUE(rig.Complete());
    EXPECT_GE(rig.out.PlayedMs(), 41000);
    EXPECT_EQ(rig.Written(writtenBefore - 2), TrackBytes(40 * kSecond, 43 * kSecond));
    // A notice the window drops changes nothing either.
    rig.out.DropNotice(rig.log->queued.front());
    EXPECT_LT(rig.out.PlayedMs(), 42000);
}

TEST(WaveOutput, CloseAfterAFailedOpenDoesNothing) {
    struct Failure {
        const char* what;
        WaveFormat format;
        bool deviceOpens;
        int64_t trackBytes;
        int decodes;  // requests the sound thread served
    };
    WaveFormat mismatched = kFormat;
    mismatched.nAvgBytesPerSec = 2 * kFormat.nAvgBytesPerSec;
    const std::vector<Failure> failures = {
        {"no device", kFormat, false, 1000, 2},
        {"nothing decoded", kFormat, true, 0, 2},
        {"24-bit sound", WaveFormat::Pcm(1, 50, 24), true, 1000, 0},
        {"a byte rate that is not the sample rate's", mismatched, true, 1000, 0},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        Rig rig({}, f.trackBytes, 3 * kSecond);
        rig.log->openResult = f.deviceOpens;
        EXPECT_FALSE(rig.out.Open(f.format, nullptr, 0));
        EXPECT_FALSE(rig.out.Active());
        EXPECT_FALSE(rig.out.Start());
        rig.out.Close();
        EXPECT_EQ(rig.log->resets, 0);
        EXPECT_TRUE(rig.log->written.empty());
        EXPECT_EQ(rig.track.Calls(), f.decodes);
    }
}

TEST(WaveOutput, ARequestMadeBeforeOpenDoesNotDeliverIntoItsSlots) {
    test::Watchdog watchdog("request before open");
    Rig rig({}, 100 * kSecond, 150);
    ASSERT_TRUE(rig.out.Open(kFormat, nullptr, 0));  // chunks [0, 150) and [150, 300)
    rig.track.SetGate(false);
    // The second buffer uses up the first chunk: a request for [300, 450), held at the gate.
    ASSERT_TRUE(rig.out.Start());
    rig.track.WaitHeld();
    rig.out.Close();
    std::thread opener([&] {
        Sleep(100);
        rig.track.SetGate(true);
    });
    // Open waits for the decode under way; what it decoded belongs to the closed playback.
    ASSERT_TRUE(rig.out.Open(kFormat, nullptr, 0));
    opener.join();
    const size_t writtenBefore = rig.log->written.size();
    ASSERT_TRUE(rig.out.Start());
    EXPECT_EQ(rig.Written(writtenBefore), TrackBytes(450, 650));
}

TEST(WaveOutput, AWakeUpWithoutARequestDecodesNothing) {
    Rig rig({}, 100 * kSecond, 150);
    rig.requestEvent.Set();
    Sleep(50);
    EXPECT_EQ(rig.track.Calls(), 0);
    ASSERT_TRUE(rig.out.Open(kFormat, nullptr, 0));
    ASSERT_TRUE(rig.out.Start());
    EXPECT_EQ(rig.Written(), TrackBytes(0, 200));
}

// Pause, resume and seek in quick succession while the sound thread decodes: every
// playback starts at its seek position and goes on without a gap or a stray byte.
TEST(WaveOutput, EveryPlaybackStartsAtItsSeekPositionWhileTheSoundThreadRuns) {
    test::Watchdog watchdog("seek stress", std::chrono::seconds(120));
    Rig rig({}, 1000 * kSecond, 150);
    std::mt19937 random(1234);
    std::vector<WaveHeader*> stale;  // handed back by the previous Close
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int64_t seek = 2 * int64_t(random() % 400);  // even, like every seek position
        rig.out.WaitIdle();
        rig.track.Seek(seek);
        const size_t first = rig.log->written.size();
        ASSERT_TRUE(rig.out.Open(kFormat, nullptr, 0));
        ASSERT_TRUE(rig.out.Start());
        for (WaveHeader* h : stale) EXPECT_FALSE(rig.out.RefillBuffer(h));
        const int notices = int(random() % 6);
        for (int n = 0; n < notices && !rig.log->queued.empty(); ++n) {
            WaveHeader* h = rig.log->queued.front();
            rig.log->queued.pop_front();
            rig.out.RefillBuffer(h);  // the request it may make runs on meanwhile
            if (random() % 2 == 0) rig.out.WaitIdle();
        }
        rig.out.Close();
        stale = rig.log->handedBack;
        // Track bytes from the seek position on; silence may only end the last buffer.
        const std::vector<uint8_t> got = rig.Written(first);
        size_t sound = got.size();
        while (sound > 0 && got[sound - 1] == 0) --sound;
        ASSERT_GE(sound, size_t(kSecond));
        EXPECT_GT(sound, got.size() - size_t(kSecond));
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + long(sound)),
                  TrackBytes(seek, seek + int64_t(sound)));
    }
}

}  // namespace
}  // namespace recplay
