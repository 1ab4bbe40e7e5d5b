// recpack export: the videos it writes decode to the pictures the player shows, at the
// recording's times, with the sound in step; the inputs it refuses.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>

#include "audio/audiotrack.h"
#include "media/audioinput.h"
#include "media/videoinput.h"
#include "tests/media/mediafixtures.h"
#include "tests/tools/folders.h"
#include "tools/recpack/recordingfile.h"
#include "tools/recpack/videoexport.h"
#include "video/framesource.h"
#include "video/presenter.h"
#include "writer/audiotrackwriter.h"
#include "writer/demo.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

// The sample rate of the tone and of the audio track written from it.
constexpr int kRate = 22050;
constexpr double kToneAt = 1.0;  // seconds
// 200 ms gives five frames a second, so three seconds hold 15 frame steps.
constexpr int kInterval = 200;   // ms: the glide moves the cursor between frames

// A player file of `frames` frames of one flat colour each (frame k: Colour(k)), no cursor, at
// this interval.
QColor Colour(int k) {
    // Each frame's hue is 47 degrees on from the last, modulo 360, so neighbouring frames differ.
    // For example, k=0 gives hue 0, k=1 gives 47 and k=8 gives 16.
    return QColor::fromHsv(k * 47 % 360, 200, 230);
}

// Writes one recording with no cursor, whose frame k is filled with Colour(k), into a
// single-recording player file.
void WriteFlatPlayer(const fs::path& path, int width, int height, int frames, int interval) {
    RecordingOptions r;
    r.width = width;
    r.height = height;
    r.frameInterval = interval;
    r.cursorRecorded = false;
    RecordingWriter writer(r);
    for (int k = 0; k < frames; ++k) {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(Colour(k));
        writer.AddFrame(picture, {});
    }
    const auto bytes = MakeSingleRecordingPlayerFile(std::vector<uint8_t>(100, 0x90), writer);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The fixture writes a 320x240, three-second demo at five frames a second, with its tone as packed
// wave audio placed before the frames.
class ExportTest : public test::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // A desktop demo with its cursor, clicks and overlay, five frames a second, and a
        // tone that begins at kToneAt as its sound.
        DemoOptions d;
        d.width = 320;
        d.height = 240;
        d.seconds = 3;
        d.framesPerSecond = 1000 / kInterval;
        RecordingOptions r = MakeDemoRecordingOptions(d);
        const std::vector<int16_t> tone = test::Tone(kRate, d.seconds, 660, kToneAt);
        // The tone holds 16-bit samples, so its byte length is twice its sample count.
        r.audioTrack =
            WritePackedWaveTrack(WaveFormat::Pcm(1, kRate, 16),
                                 {reinterpret_cast<const uint8_t*>(tone.data()), tone.size() * 2});
        r.audioPlacement = AudioPlacement::BeforeFrames;
        r.audioKind = akPackedWave;
        RecordingWriter writer(r);
        AddDemoFrames(*MakeDemoScene(d), writer);
        // The demo's options must carry clicks, so the player's pictures and the exports have
        // click marks to show or leave out.
        ASSERT_FALSE(r.clicks.empty());
        const auto bytes = MakeSingleRecordingPlayerFile(std::vector<uint8_t>(100, 0x90), writer);
        player_ = folder_ / "player";
        std::ofstream(player_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // The pictures the player shows at 1:1 at each frame step (no frame counter).
    std::vector<QImage> PlayerPictures() {
        std::ostringstream err;
        auto recording = OpenPlayerRecording(player_.string(), 1, std::nullopt, err);
        EXPECT_TRUE(recording) << err.str();
        std::vector<QImage> pictures;
        if (!recording) return pictures;
        RecordingState& state = recording->State();
        // With the frame counter off, its drawing is no part of the pictures that exports are
        // compared with.
        state.playerSettings.Set(PlayerSettings::kShowFrameCounter, 0);
        FrameSource source(*recording->file, state);
        PresenterState shown;
        // The display image has the frame bitmap's size, so pictures are taken at 1:1.
        shown.displayImage = QImage(state.frameBitmap.size(), QImage::Format_RGB32);
        FramePresenter presenter(state, shown);
        // Prepared once, before any frame is shown.
        presenter.PrepareCursorBackground();
        for (int32_t k = 0; k < state.FrameCount(); ++k) {
            EXPECT_TRUE(source.Next().ok());
            // Frame k is shown at its frame step, with the glide position 0, the interval and the
            // frame count.
            presenter.ShowFrame(k, 0, kInterval, state.FrameCount());
            pictures.push_back(shown.displayImage.copy());
        }
        return pictures;
    }

    fs::path player_;
};

TEST_F(ExportTest, EveryContainerHoldsThePlayersPicturesAtTheirTimesWithTheSoundInStep) {
    const std::vector<QImage> expected = PlayerPictures();
    // Three seconds at five frames a second make 15 pictures.
    ASSERT_EQ(expected.size(), 15u);
    const struct {
        const char* name;
        // mkv must reach 99, which is taken as an exact match; the other containers need only the
        // given luma PSNR.
        double minPsnr;  // 99: exact
        bool sound;
    } cases[] = {{"out.mkv", 99, true},
                 {"out.mp4", 35, true},
                 {"out.webm", 30, true},
                 {"out.gif", 20, false}};
    for (const auto& c : cases) {
        for (const double from : {0.0, 0.4}) {
            SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(from));
            ExportCommand e;
            e.input = player_.string();
            e.output = (folder_ / c.name).string();
            // A start at 0.4 s skips lround(0.4*1000/200) = 2 frames.
            if (from > 0) e.from = "0.4";
            std::ostringstream err;
            ASSERT_EQ(RunExport(e, err), 0) << err.str();

            VideoInput video(e.output);
            TimedPicture p;
            // frame is the index of the next expected frame step, starting at 2 for a start at 0.4
            // s.
            size_t frame = static_cast<size_t>(std::lround(from * 1000 / kInterval));
            int glides = 0;
            while (video.Next(p)) {
                // This is the frame step's time counted from the export's start. For example, with
                // a start at 0.4 s, frame 2 is at 0 s and frame 3 at 0.2 s.
                const double frameTime =
                    double(frame - std::lround(from * 1000 / kInterval)) * kInterval / 1000;
                // WebM starts the video a few milliseconds late, where the sound's encoder delay
                // ends.
                if (std::abs(p.seconds - frameTime) > 0.01) {
                    // A glide picture: the cursor moved between two frame steps.
                    EXPECT_GT(p.seconds, frameTime - kInterval / 1000.0)
                        << "picture at " << p.seconds;
                    ++glides;
                    continue;
                }
                // More frame-step pictures than the player shows would run past expected.
                ASSERT_LT(frame, expected.size()) << "picture at " << p.seconds;
                const double psnr = test::LumaPsnr(p.picture, expected[frame]);
                EXPECT_GE(psnr, c.minPsnr) << "frame " << frame;
                ++frame;
            }
            // Every frame step from the start to the 15th must have been matched exactly once.
            EXPECT_EQ(frame, expected.size()) << "every frame step has its picture";
            EXPECT_GT(glides, 0) << "the cursor glides between frames";

            // The GIF case carries no sound to check.
            if (!c.sound) continue;
            const auto sound = ReadSound(e.output, 0, std::nullopt);
            ASSERT_TRUE(sound);
            size_t onset = 0;
            while (onset < sound->samples.size() && std::abs(sound->samples[onset]) < 3000) ++onset;
            // Samples are interleaved, so the index is divided by the channel count before the
            // rate. For example, sample 22050 of a mono track is 1.0 s.
            const double onsetSeconds = double(onset / sound->channels) / sound->sampleRate;
            // The tone must begin kToneAt minus the start, so 0.6 s for a start at 0.4 s, within
            // one frame interval.
            EXPECT_NEAR(onsetSeconds, kToneAt - from, kInterval / 1000.0);
        }
    }
}

// With the cursor and click marks left out, each video picture must equal the recorded frame
// bitmap exactly, and there must be no glide pictures between frames.
TEST_F(ExportTest, CursorAndClickMarksCanBeLeftOut) {
    const std::vector<QImage> expected = PlayerPictures();
    ExportCommand e;
    e.input = player_.string();
    e.output = (folder_ / "bare.mkv").string();
    e.noCursor = true;
    e.noClicks = true;
    std::ostringstream err;
    ASSERT_EQ(RunExport(e, err), 0) << err.str();
    // Without them, the pictures are the frame pictures alone: one per frame, no glide.
    std::ostringstream openErr;
    auto recording = OpenPlayerRecording(player_.string(), 1, std::nullopt, openErr);
    ASSERT_TRUE(recording);
    // The source is stepped once per video picture, so an extra picture fails the step or the
    // final count.
    FrameSource source(*recording->file, recording->State());
    VideoInput video(e.output);
    TimedPicture p;
    int frames = 0;
    int differFromPlayer = 0;
    while (video.Next(p)) {
        ASSERT_TRUE(source.Next().ok());
        EXPECT_TRUE(p.picture == recording->State().frameBitmap) << "frame " << frames;
        // Counts the pictures that differ from the player's. At least one must, so the exact
        // equality above is not just the player's picture again.
        differFromPlayer += !(p.picture == expected[size_t(frames)]);
        ++frames;
    }
    EXPECT_EQ(frames, int(expected.size()));
    EXPECT_GT(differFromPlayer, 0) << "the player's pictures carry the cursor";
}

// 320x240 scaled to width 161 gives 120.75, rounded to 121 rows, in mkv. mp4 rounds both sides up
// to even numbers, 162x122. Width 480 gives 480x360.
TEST_F(ExportTest, ScaledExportsHaveTheAskedWidthAndEvenSidesWhereColourIsSubsampled) {
    const struct {
        const char* name;
        int width;
        QSize size;
    } cases[] = {{"small.mkv", 161, {161, 121}},
                 {"small.mp4", 161, {162, 122}},
                 {"large.mp4", 480, {480, 360}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportCommand e;
        e.input = player_.string();
        e.output = (folder_ / c.name).string();
        e.width = c.width;
        e.to = "0.4";
        std::ostringstream err;
        ASSERT_EQ(RunExport(e, err), 0) << err.str();
        VideoInput video(e.output);
        EXPECT_EQ(QSize(video.Width(), video.Height()), c.size);
    }
}

// A scaled size is bounded on each side and in pixels by what every encoder takes: a tall
// recording scaled by its width could otherwise make pictures of gigabytes.
TEST_F(ExportTest, VideoSizesBeyondTheEncodersAreRefused) {
    // The extreme shapes: 16x4096, 4096x16 and 2048x2048, each one frame.
    WriteFlatPlayer(folder_ / "tall", 16, 4096, 1, 100);
    WriteFlatPlayer(folder_ / "wide", 4096, 16, 1, 100);
    WriteFlatPlayer(folder_ / "square", 2048, 2048, 1, 100);
    const struct {
        const char* input;
        const char* output;
        int width;
        std::optional<QSize> size;  // nothing: refused
    } cases[] = {
        {"tall", "edge.mkv", 64, QSize(64, 16384)}, {"wide", "thin.mp4", 16, QSize(16, 2)},
        {"tall", "tall.mp4", 128, std::nullopt},    {"tall", "tall.gif", 128, std::nullopt},
        {"tall", "tall.webm", 16384, std::nullopt}, {"square", "large.mkv", 8192, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        ExportCommand e;
        e.input = (folder_ / c.input).string();
        e.output = (folder_ / c.output).string();
        e.width = c.width;
        std::ostringstream err;
        ASSERT_EQ(RunExport(e, err), c.size ? 0 : 1) << err.str();
        // A refusal must explain the bound, suggest a smaller --width and write no file.
        if (!c.size) {
            EXPECT_NE(err.str().find("at most 16384 pixels"), std::string::npos) << err.str();
            EXPECT_NE(err.str().find("give a smaller --width"), std::string::npos) << err.str();
            EXPECT_FALSE(fs::exists(e.output));
            continue;
        }
        VideoInput video(e.output);
        EXPECT_EQ(QSize(video.Width(), video.Height()), *c.size);
    }
}

// A GIF counts time in hundredths of a second, and a delay of one hundredth plays as a tenth:
// frames 5 ms apart are merged so that pictures stay 20 ms apart, each showing a frame of its
// own stretch, the last frame last.
TEST_F(ExportTest, GifMergesFramesCloserThanItsClockShows) {
    // Eight frames 5 ms apart span only 35 ms, less than two of the GIF's 20 ms steps.
    constexpr int kFrames = 8, kFastInterval = 5;
    WriteFlatPlayer(folder_ / "fast", 64, 48, kFrames, kFastInterval);
    ExportCommand e;
    e.input = (folder_ / "fast").string();
    e.output = (folder_ / "fast.gif").string();
    std::ostringstream err;
    ASSERT_EQ(RunExport(e, err), 0) << err.str();
    VideoInput video(e.output);
    TimedPicture p;
    std::vector<int> shown;  // the frame each picture shows
    double last = -1;
    while (video.Next(p)) {
        // Each picture must come at least 20 ms after the one before; 1e-6 allows for
        // floating-point error. last starts at -1, so the first picture always passes.
        EXPECT_GE(p.seconds, last + 0.02 - 1e-6) << "picture at " << p.seconds;
        last = p.seconds;
        // The centre pixel of the 64x48 picture is sampled.
        const QColor got = p.picture.pixelColor(32, 24);
        int frame = 0;
        // The shown frame is the one whose colour is nearest by the sum of channel differences,
        // since the decoded colour need not equal Colour(k) exactly.
        for (int k = 1; k < kFrames; ++k) {
            const auto distance = [&](int f) {
                const QColor c = Colour(f);
                return std::abs(got.red() - c.red()) + std::abs(got.green() - c.green()) +
                       std::abs(got.blue() - c.blue());
            };
            if (distance(k) < distance(frame)) frame = k;
        }
        // Times are rounded to the hundredth.
        EXPECT_GT(frame * kFastInterval, std::lround(p.seconds * 1000) - 10) << "at " << p.seconds;
        EXPECT_LT(frame * kFastInterval, std::lround(p.seconds * 1000) + 20) << "at " << p.seconds;
        shown.push_back(frame);
    }
    ASSERT_FALSE(shown.empty());
    // Pictures must move forward through the frames, end on frame 7, and keep at least three of
    // the eight frames.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(shown.back(), kFrames - 1);
    EXPECT_GE(shown.size(), 3u);
}

// Every refused export must fail with its reason, must not name a temporary file and must leave
// the folder's names unchanged.
TEST_F(ExportTest, RefusedExportsLeaveNoFile) {
    DemoOptions d;
    d.width = 64;
    d.height = 48;
    d.seconds = 1;
    const fs::path locked = folder_ / "locked";
    const auto bytes = MakeDemoPlayerFile(std::vector<uint8_t>(100, 0x90), d,
                                          {ProtectionMode::Password, 0, "right"});
    std::ofstream(locked, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // same.mkv is a link to the input, so the output names the input by another path.
    fs::create_symlink(player_, folder_ / "same.mkv");
    const auto names = test::NamesIn(folder_);
    const struct {
        fs::path input;
        const char* output;
        std::optional<std::string> password, from;
        const char* reason;
        // The listed fields are given by the cases; for the ones not given, the limit defaults to
        // off.
        bool fileSizeLimit = false;  // writing past 20 kB fails
    } cases[] = {
        {locked, "out.mp4", "wrong", std::nullopt, "wrong password"},
        {locked, "out.mp4", std::nullopt, std::nullopt, "locked"},
        {player_, "out.avi", std::nullopt, std::nullopt,
         "extension must be .mp4, .webm, .mkv, .gif or .html"},
        {player_, "out.mp4", std::nullopt, "9", "no frame lies in the range"},
        {folder_ / "missing", "out.mp4", std::nullopt, std::nullopt, "cannot be opened"},
        {player_, "missing/out.mp4", std::nullopt, std::nullopt,
         "missing/out.mp4: cannot be written"},
        {player_, "same.mkv", std::nullopt, std::nullopt, "same.mkv: this is the input"},
        {player_, "out.mkv", std::nullopt, std::nullopt, "out.mkv: cannot be written", true},
        {player_, "out.gif", std::nullopt, std::nullopt, "out.gif: cannot be written", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        ExportCommand e;
        e.input = c.input.string();
        e.output = (folder_ / c.output).string();
        e.password = c.password;
        e.from = c.from;
        std::ostringstream err;
        std::optional<test::FileSizeLimit> limit;
        // The limit holds only while RunExport runs. reset() restores the previous limit and
        // SIGXFSZ handler before the checks, so the checks work without it.
        if (c.fileSizeLimit) limit.emplace(20000);
        EXPECT_EQ(RunExport(e, err), 1);
        limit.reset();
        EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
        // ".rp-" is looked for in the message, which must not name the temporary file that a
        // failed write leaves behind.
        EXPECT_EQ(err.str().find(".rp-"), std::string::npos) << "names a temporary file";
        EXPECT_EQ(test::NamesIn(folder_), names);
    }
}

}  // namespace
}  // namespace recplay
