// The player's sound, for real: the main window plays a recording's wave track through
// SDL's disk driver, which writes what is played to a file; pause and resume restart the
// sound at the frame on screen; without a sound device the pictures play alone with a notice;
// a message raised on the sound thread reaches the screen without holding up either thread.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "audio/waveoutput.h"
#include "audio/soundthread.h"
#include "platform/messages.h"
#include "playback/controlwindow.h"
#include "playback/enginemessages.h"
#include "shell/messagebox.h"
#include "shell/mainwindow.h"
#include "tests/audio/soundkit.h"
#include "tests/common/faketimers.h"
#include "tests/common/sdlaudiodriver.h"
#include "tests/shell/player.h"
#include "tests/shell/playerfiles.h"
#include "tests/platform/messagereceiver.h"
#include "tests/platform/watchdog.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {
namespace {

using testing::BoxWatcher;

// 16-bit mono at 8000 samples a second: 16000 bytes a second.
const WaveFormat kFormat = WaveFormat::Pcm(1, 8000, 16);
constexpr int32_t kFrameInterval = 100;

// bytes of the test track's sound, as 16-bit samples.
std::vector<uint8_t> Pcm(int64_t bytes) {
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    for (int64_t i = 0; i < bytes; ++i) pcm[size_t(i)] = test::TrackByte(i);
    return pcm;
}

// A wave track (kind 1): its length, then a canonical wave file of pcm.
std::vector<uint8_t> WaveTrack(const std::vector<uint8_t>& pcm) {
    std::vector<uint8_t> t;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) t.push_back(uint8_t(v >> (8 * i)));
    };
    auto text = [&](const char* s) { t.insert(t.end(), s, s + 4); };
    u32(uint32_t(44 + pcm.size()));
    text("RIFF");
    u32(uint32_t(36 + pcm.size()));
    text("WAVE");
    text("fmt ");
    u32(16);
    const auto format = kFormat.ToBytes();
    t.insert(t.end(), format.begin(), format.begin() + 16);
    text("data");
    u32(uint32_t(pcm.size()));
    t.insert(t.end(), pcm.begin(), pcm.end());
    return t;
}

// A player file of `frames` small pictures, 100 ms apart, with pcm as its wave track.
std::vector<uint8_t> PlayerFileBytes(const std::vector<uint8_t>& pcm, int frames) {
    RecordingOptions o;
    o.width = 64;
    o.height = 48;
    o.frameInterval = kFrameInterval;
    o.keyFrameInterval = 10;
    o.settings.Set(PlayerSettings::kBorder, 1);
    o.settings.Set(PlayerSettings::kPopupMenuAllowed, 1);
    o.audioTrack = WaveTrack(pcm);
    o.audioPlacement = AudioPlacement::BeforeFrames;
    o.audioKind = 1;
    RecordingWriter writer(o);
    for (int k = 0; k < frames; ++k) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(0, 64, 128));
        QPainter(&picture).fillRect(2 * k, k, 10, 10, QColor(250, 250, 0));
        writer.AddFrame(picture, {k, k, QImage()});
    }
    return MakeSingleRecordingPlayerFile(std::vector<uint8_t>(testing::kProgramSize, 0xCC), writer);
}

QString WritePlayerFile(const QTemporaryDir& dir, const std::vector<uint8_t>& pcm, int frames) {
    return testing::Save(dir, PlayerFileBytes(pcm, frames));
}

// Runs the event loop until the sound has been played out (no buffer queued).
bool PlayOut(testing::Player& p) {
    return test::PumpUntil([&p] { return p.form.WaveOut()->QueuedBuffers() == 0; });
}

// The file holds silence, then exactly sound, then silence only.
void ExpectPlayed(const QByteArray& file, const std::vector<uint8_t>& sound) {
    qsizetype start = 0;
    while (start < file.size() && file[start] == 0) ++start;
    EXPECT_EQ(start % kFormat.nBlockAlign, 0);
    ASSERT_GE(file.size() - start, qsizetype(sound.size()));
    EXPECT_EQ(
        std::vector<uint8_t>(file.begin() + start, file.begin() + start + qsizetype(sound.size())),
        sound);
    qsizetype stray = 0;
    for (qsizetype i = start + qsizetype(sound.size()); i < file.size(); ++i) stray += file[i] != 0;
    EXPECT_EQ(stray, 0);
}

TEST(PlayerSound, TheWaveTrackIsPlayedExactly) {
    test::Watchdog watchdog("sound truth");
    testing::SdlAudioDriver disk;
    QTemporaryDir dir;
    const auto pcm = Pcm(2 * 16000 + 8000);  // 2.5 seconds
    testing::MessageLog log;
    {
        testing::Player p(WritePlayerFile(dir, pcm, 30));
        ASSERT_TRUE(p.Start());
        ASSERT_TRUE(p.form.Engine().HasAudio());
        EXPECT_TRUE(PlayOut(p));
        // The audio clock went on from 0 with the seconds played.
        EXPECT_GE(p.form.PlayedMs(), 2000);
        p.form.close();
        EXPECT_TRUE(p.form.ShutdownDone());
        EXPECT_EQ(p.form.WaveOut(), nullptr);
    }
    EXPECT_TRUE(log.texts.empty());
    ExpectPlayed(disk.Played(), pcm);
}

TEST(PlayerSound, ResumeRestartsTheSoundAtTheFrameOnScreen) {
    test::Watchdog watchdog("pause and resume");
    testing::SdlAudioDriver disk;
    QTemporaryDir dir;
    const auto pcm = Pcm(3 * 16000);
    testing::Player p(WritePlayerFile(dir, pcm, 30));
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.form.Engine().HasAudio());
    for (int k = 0; k < 14; ++k) p.form.Engine().FrameStep();
    ASSERT_EQ(p.form.Engine().FrameIndex(), 15);  // frame 14 on screen: 1400 ms
    p.form.Engine().TogglePause();
    ASSERT_TRUE(p.form.Engine().PauseChecked());
    EXPECT_FALSE(p.form.WaveOut()->Active());
    p.form.Engine().TogglePause();
    ASSERT_TRUE(p.form.WaveOut()->Active());
    EXPECT_GE(p.form.PlayedMs(), 1400);
    EXPECT_LT(p.form.PlayedMs(), 1400 + 900);
    EXPECT_TRUE(PlayOut(p));
    p.form.close();
    // Each opening of the disk driver starts its file anew: it holds the resumed sound.
    const int64_t at = 1400 * 16;
    ExpectPlayed(disk.Played(), std::vector<uint8_t>(pcm.begin() + at, pcm.end()));
}

// A sine tone of 16-bit mono samples at kFormat's rate.
std::vector<uint8_t> Tone(double hertz, double seconds) {
    const auto samples = static_cast<size_t>(seconds * kFormat.nSamplesPerSec);
    std::vector<uint8_t> pcm;
    for (size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<int16_t>(
            12000 * std::sin(2 * M_PI * hertz * double(i) / kFormat.nSamplesPerSec));
        pcm.push_back(uint8_t(v & 0xff));
        pcm.push_back(uint8_t((v >> 8) & 0xff));
    }
    return pcm;
}

// The frequency of the strongest bin of a radix-2 FFT over 4096 samples from `from` on
// (Hann window).
double StrongestFrequency(const std::vector<int16_t>& samples, size_t from) {
    constexpr size_t kSize = 4096;
    std::vector<std::complex<double>> a(kSize);
    for (size_t i = 0; i < kSize; ++i)
        a[i] = samples.at(from + i) * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / (kSize - 1)));
    for (size_t i = 1, j = 0; i < kSize; ++i) {
        size_t bit = kSize >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= kSize; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < kSize; i += len) {
            std::complex<double> wk = 1;
            for (size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    size_t best = 1;
    for (size_t k = 1; k < kSize / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best])) best = k;
    return double(best) * kFormat.nSamplesPerSec / kSize;
}

// At twice the speed a three-second tone plays in a second and a half at its own pitch: the
// time-stretcher sits between the decoder and the wave output, and the audio clock counts
// the track's time.
TEST(PlayerSound, TwiceTheSpeedPlaysTheTrackInHalfTheTimeAtItsPitch) {
    test::Watchdog watchdog("speed");
    testing::SdlAudioDriver disk;
    QTemporaryDir dir;
    const auto pcm = Tone(440, 3.0);
    testing::Player p(WritePlayerFile(dir, pcm, 30));
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.form.Engine().HasAudio());
    p.form.SetSpeedStep(6);  // 2×: the sound opens again from the frame on screen, frame 0
    ASSERT_EQ(p.form.Engine().Speed(), 2.0);
    ASSERT_TRUE(p.form.WaveOut()->Active());
    EXPECT_TRUE(PlayOut(p));
    EXPECT_GE(p.form.PlayedMs(), 3000) << "at least 1.5 s played, counted twice";
    p.form.close();
    const QByteArray played = disk.Played();
    std::vector<int16_t> samples;
    for (qsizetype i = 0; i + 1 < played.size(); i += 2)
        samples.push_back(int16_t(uint8_t(played[i]) | (uint8_t(played[i + 1]) << 8)));
    ASSERT_GT(samples.size(), 12000u);
    size_t first = 0, last = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < 1000) continue;
        if (first == 0) first = i;
        last = i;
    }
    const double seconds = double(last - first) / kFormat.nSamplesPerSec;
    EXPECT_NEAR(seconds, 1.5, 0.1);
    EXPECT_NEAR(StrongestFrequency(samples, first + 2000), 440.0, 6.0);
}

// Without a sound device the pictures play alone; a notice over the picture says so, and no
// box holds the picture until it is answered.
TEST(PlayerSound, WithoutASoundDeviceThePicturesPlayAlone) {
    testing::SdlAudioDriver none("no-such-driver");
    QTemporaryDir dir;
    testing::Player p(WritePlayerFile(dir, Pcm(16000), 12));
    MessageBoxes boxes;
    boxes.SetWindow(&p.form);
    BoxWatcher shown;
    ASSERT_TRUE(p.Start());
    EXPECT_FALSE(p.form.Engine().HasAudio());
    EXPECT_EQ(p.form.NoticeText(), QString::fromLatin1(messages::kAudioOpenFailed));
    for (int k = 0; k < 5; ++k) p.form.Engine().FrameStep();
    EXPECT_EQ(p.form.Engine().FrameIndex(), 6);
    p.form.Engine().TogglePause();
    p.form.Engine().TogglePause();
    p.form.Engine().FrameStep();
    EXPECT_EQ(p.form.Engine().FrameIndex(), 7);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.texts.isEmpty());
}

TEST(PlayerSound, ClosingWhileSoundPlaysStopsTheSoundThreadFirst) {
    test::Watchdog watchdog("close while playing");
    testing::SdlAudioDriver disk;
    QTemporaryDir dir;
    testing::Player p(WritePlayerFile(dir, Pcm(40 * 16000), 30));
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.form.Engine().HasAudio());
    test::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    p.form.close();
    EXPECT_TRUE(p.form.ShutdownDone());
    EXPECT_EQ(p.form.WaveOut(), nullptr);
    // Notices still queued for the closed window are dropped.
    QCoreApplication::processEvents();
}

TEST(PlayerSound, ASwitchClosesTheSoundAndTheNextRecordingPlaysItsOwn) {
    test::Watchdog watchdog("switch with sound");
    testing::SdlAudioDriver disk;
    QTemporaryDir dir;
    const auto first = Pcm(3 * 16000);
    const std::vector<uint8_t> second(first.begin() + 7001, first.begin() + 7001 + 16000);
    testing::Written one, two;
    one.bytes = PlayerFileBytes(first, 30);
    two.bytes = PlayerFileBytes(second, 10);
    testing::Player p(testing::Save(dir, testing::WriteCatalogFile({{"one", &one}, {"two", &two}})));
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.form.Engine().HasAudio());
    for (int k = 0; k < 5; ++k) p.form.Engine().FrameStep();
    p.form.SwitchRecording(1);
    ASSERT_TRUE(p.form.Engine().HasAudio());
    EXPECT_LT(p.form.PlayedMs(), 900);  // the clock started over with the new track
    EXPECT_TRUE(PlayOut(p));
    p.form.close();
    // The disk driver starts its file anew at each opening: it holds the second track whole.
    ExpectPlayed(disk.Played(), second);
}

TEST(PlayerSound, AnotherFileOpenedStopsTheSoundAndPlaysItsOwnFromItsStart) {
    test::Watchdog watchdog("open another file with sound");
    testing::SdlAudioDriver disk;
    QTemporaryDir dir;
    const auto first = Pcm(3 * 16000);
    const std::vector<uint8_t> second(first.begin() + 5003, first.begin() + 5003 + 16000);
    const QString one = testing::Save(dir, PlayerFileBytes(first, 30), "one");
    const QString two = testing::Save(dir, PlayerFileBytes(second, 10), "two");
    testing::Player p(one, StartOptions{});
    ASSERT_TRUE(p.Start());
    ASSERT_TRUE(p.form.Engine().HasAudio());
    for (int k = 0; k < 5; ++k) p.form.Engine().FrameStep();
    test::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_TRUE(p.form.OpenFile(testing::Native(two)));
    ASSERT_TRUE(p.form.Engine().HasAudio());
    EXPECT_LT(p.form.PlayedMs(), 900);  // the clock started over with the new track
    EXPECT_TRUE(PlayOut(p));
    p.form.close();
    // The disk driver starts its file anew at each opening: it holds the second track whole.
    ExpectPlayed(disk.Played(), second);
}

TEST(PlayerSound, MuteOpensNoSound) {
    testing::SdlAudioDriver disk;
    QTemporaryDir dir;
    StartOptions o;
    o.mute = true;
    testing::Player p(testing::Save(dir, PlayerFileBytes(Pcm(16000), 10), "muted"), o);
    ASSERT_TRUE(p.Start());
    EXPECT_FALSE(p.form.Engine().HasAudio());
}

// Raises a message while it decodes, as a codec's conversion error does.
class ComplainingSource : public ChunkSource {
public:
    std::optional<std::vector<uint8_t>> DecodeNext() override {
        ShowMessage("The sound could not be converted.");
        return std::vector<uint8_t>(32000, 1);
    }
};

// A report raised on the sound thread becomes a notice over the picture, and neither thread
// waits for the other.
TEST(PlayerSound, AMessageFromTheSoundThreadNeverBlocksIt) {
    test::Watchdog watchdog("message from the sound thread");
    QTemporaryDir dir;
    testing::Player p(testing::Save(dir, testing::WritePlayerFile(32, 24, 3).bytes));
    MessageBoxes boxes;
    boxes.SetWindow(&p.form);
    ASSERT_TRUE(p.Start());
    BoxWatcher shown;
    AutoResetEvent requestEvent, doneEvent;
    ComplainingSource source;
    auto log = std::make_shared<test::FakeDeviceLog>();
    WaveOutput out(requestEvent, doneEvent, std::make_unique<test::FakeWaveOut>(log));
    SoundThread thread(requestEvent, doneEvent, &out, &source);
    // The user-interface thread waits for the sound thread here, dispatching nothing.
    ASSERT_TRUE(out.Open(kFormat, nullptr, 0));
    // The notice comes up once the event loop runs.
    EXPECT_TRUE(test::PumpUntil(
        [&] { return p.form.NoticeText().startsWith(QStringLiteral("The sound could not be converted.")); }));
    EXPECT_TRUE(shown.texts.isEmpty());
}

}  // namespace
}  // namespace recplay
