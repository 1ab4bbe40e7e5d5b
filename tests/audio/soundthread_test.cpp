// The sound thread: its priority, and its stop at shutdown while a decode is under way.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "audio/soundthread.h"
#include "platform/clock.h"
#include "tests/audio/soundkit.h"
#include "tests/platform/watchdog.h"

namespace recplay {
namespace {

using test::FakeDeviceLog;
using test::FakeTrack;
using test::FakeWaveOut;

const WaveFormat kFormat = WaveFormat::Pcm(1, 50, 16);

int NiceOfThisThread() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// Notes the priority of the thread that decodes.
class PriorityProbe : public ChunkSource {
public:
    std::optional<std::vector<uint8_t>> DecodeNext() override {
        nice = NiceOfThisThread();
        return std::vector<uint8_t>(300, 1);
    }
    std::atomic<int> nice{0};
};

TEST(SoundThread, DecodesBelowNormalPriority) {
    AutoResetEvent requestEvent, doneEvent;
    PriorityProbe probe;
    WaveOutput out(requestEvent, doneEvent,
                          std::make_unique<FakeWaveOut>(std::make_shared<FakeDeviceLog>()));
    SoundThread thread(requestEvent, doneEvent, &out, &probe);
    ASSERT_TRUE(out.Open(kFormat, nullptr, 0));
    EXPECT_GT(probe.nice.load(), NiceOfThisThread());
}

TEST(SoundThread, StopWaitsForTheDecodeUnderWayAndThenTouchesNothing) {
    test::Watchdog watchdog("stop during a decode");
    AutoResetEvent requestEvent, doneEvent;
    auto track = std::make_unique<FakeTrack>(std::vector<int64_t>{}, 100000, 150);
    auto out = std::make_unique<WaveOutput>(
        requestEvent, doneEvent, std::make_unique<FakeWaveOut>(std::make_shared<FakeDeviceLog>()));
    SoundThread thread(requestEvent, doneEvent, out.get(), track.get());
    ASSERT_TRUE(out->Open(kFormat, nullptr, 0));
    track->SetGate(false);
    ASSERT_TRUE(out->Start());  // the second buffer uses up the first chunk: one request
    track->WaitHeld();
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        thread.Stop();
        stopped = true;
    });
    Sleep(100);
    EXPECT_FALSE(stopped.load());
    track->SetGate(true);
    stopper.join();
    const int calls = track->Calls();
    // Stopped: the objects it used can go, and further requests reach no one.
    out.reset();
    track.reset();
    requestEvent.Set();
    Sleep(20);
    thread.Stop();
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace recplay
