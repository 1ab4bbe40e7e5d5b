// The wave output on SDL's disk driver, which writes what is played to a file: what was
// played equals the decoded PCM; a reset hands every queued buffer back with its notice;
// without a usable driver nothing opens.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

#include "audio/waveoutput.h"
#include "audio/soundthread.h"
#include "platform/waveout.h"
#include "tests/audio/soundkit.h"
#include "tests/common/sdlaudiodriver.h"
#include "tests/platform/messagereceiver.h"
#include "tests/platform/watchdog.h"

namespace recplay {
namespace {

// A known PCM of `bytes` bytes in which no sample is silence.
std::vector<uint8_t> Pcm(const WaveFormat& f, int64_t bytes) {
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    for (int64_t i = 0; i < bytes; ++i) {
        uint8_t v = test::TrackByte(i);
        if (f.wBitsPerSample == 8 && v == 0x80) v = 0x81;
        pcm[size_t(i)] = v;
    }
    return pcm;
}

// Hands out a PCM in chunks of a given size.
class PcmChunks : public ChunkSource {
public:
    PcmChunks(std::vector<uint8_t> pcm, size_t chunk) : pcm_(std::move(pcm)), chunk_(chunk) {}
    std::optional<std::vector<uint8_t>> DecodeNext() override {
        if (at_ >= pcm_.size()) return std::nullopt;
        const size_t n = std::min(chunk_, pcm_.size() - at_);
        std::vector<uint8_t> out(pcm_.begin() + long(at_), pcm_.begin() + long(at_ + n));
        at_ += n;
        return out;
    }

private:
    std::vector<uint8_t> pcm_;
    size_t chunk_;
    size_t at_ = 0;
};

// The file holds silence, then exactly the PCM, then silence only.
void ExpectPlayed(const QByteArray& file, const std::vector<uint8_t>& pcm, const WaveFormat& f) {
    const uint8_t silence = f.wBitsPerSample == 8 ? 0x80 : 0x00;
    qsizetype start = 0;
    while (start < file.size() && uint8_t(file[start]) == silence) ++start;
    EXPECT_EQ(start % f.nBlockAlign, 0);
    ASSERT_GE(file.size() - start, qsizetype(pcm.size()));
    EXPECT_EQ(
        std::vector<uint8_t>(file.begin() + start, file.begin() + start + qsizetype(pcm.size())),
        pcm);
    qsizetype stray = 0;
    for (qsizetype i = start + qsizetype(pcm.size()); i < file.size(); ++i)
        stray += uint8_t(file[i]) != silence;
    EXPECT_EQ(stray, 0);
}

TEST(SdlWaveOutput, WhatIsPlayedIsTheDecodedSound) {
    struct Case {
        const char* what;
        WaveFormat format;
        double seconds;
        double chunkSeconds;
    };
    const std::vector<Case> cases = {
        {"8-bit mono", WaveFormat::Pcm(1, 11025, 8), 2.3, 0.7},
        {"16-bit stereo", WaveFormat::Pcm(2, 8000, 16), 1.6, 1.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::Watchdog watchdog(c.what);
        testing::SdlAudioDriver disk;
        const int64_t align = c.format.nBlockAlign;
        const auto pcm =
            Pcm(c.format, int64_t(c.seconds * c.format.nAvgBytesPerSec) / align * align);
        PcmChunks source(
            pcm, size_t(int64_t(c.chunkSeconds * c.format.nAvgBytesPerSec) / align * align));
        {
            AutoResetEvent requestEvent, doneEvent;
            WaveOutput out(requestEvent, doneEvent);
            SoundThread thread(requestEvent, doneEvent, &out, &source);
            test::NoticeReceiver window(out);
            ASSERT_TRUE(out.Open(c.format, &window, 0));
            ASSERT_TRUE(out.Start());
            // Runs until no buffer is queued any more: the sound has been played out.
            EXPECT_TRUE(test::PumpUntil([&] { return out.QueuedBuffers() == 0; }));
            EXPECT_GE(window.notices, 2);
            out.Close();
        }
        ExpectPlayed(disk.Played(), pcm, c.format);
    }
}

TEST(SdlWaveOutput, ResetHandsBackEveryQueuedBufferWithItsNotice) {
    testing::SdlAudioDriver disk;
    std::vector<uint8_t> bytes(3 * 16000, 7);
    WaveHeader headers[3] = {
        {bytes.data(), 16000}, {bytes.data() + 16000, 16000}, {bytes.data() + 32000, 16000}};
    test::MessageReceiver window;
    auto device = MakeSdlWaveOut();
    ASSERT_TRUE(device->Open({1, 8000, 16}, &window));
    for (WaveHeader& h : headers) ASSERT_TRUE(device->Write(&h));
    device->Reset();
    device->Close();
    EXPECT_FALSE(device->IsOpen());
    EXPECT_TRUE(test::PumpUntil([&] { return window.Handled() == 3; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(window.Received().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(window.Received()[size_t(i)].message, MM_WOM_DONE);
        EXPECT_EQ(window.Received()[size_t(i)].param, reinterpret_cast<intptr_t>(&headers[i]));
    }
}

TEST(SdlWaveOutput, NothingOpensWithoutASoundDevice) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    test::MessageReceiver window;
    auto device = MakeSdlWaveOut();
    EXPECT_FALSE(device->Open({2, 44100, 16}, &window));
    EXPECT_FALSE(device->IsOpen());
    unsetenv("SDL_AUDIODRIVER");
    // Formats no device plays are refused before any driver is asked.
    testing::SdlAudioDriver disk;
    EXPECT_FALSE(device->Open({2, 44100, 24}, &window));
    EXPECT_FALSE(device->Open({0, 44100, 16}, &window));
    EXPECT_TRUE(device->Open({2, 44100, 16}, &window));
    device->Close();
}

}  // namespace
}  // namespace recplay
