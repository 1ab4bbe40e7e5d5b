// Recordings built from videos made in the test: pictures, frame timing, key frames, tiles
// and sound against the input, and the inputs a build refuses.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <random>

#include "audio/avreference.h"
#include "media/avhelpers.h"
#include "media/recordingbuilder.h"
#include "media/videoinput.h"
#include "buildfixtures.h"
#include "mediafixtures.h"
#include "video/fixtures.h"
#include "writer/audiotrackwriter.h"
#include "writer/recordwalker.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;
using testing::ExpectedPictureOf;

using testing::MaxChannelDifference;
using test::Build;
using test::Built;

constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr int kFrames = 25;
constexpr int kRate = 22050;

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        const test::ScreenMovie movie(kWidth, kHeight);
        // Pictures 12 to 17 repeat picture 11, so the 25 references hold a still stretch that
        // later tests expect to produce no tiles.
        for (int i = 0; i < kFrames; ++i) pictures_.push_back(movie.Picture(i));
    }

    // The built recording as a player file on disk.
    fs::path Save(const Built& built, const char* name = "built") {
        // Writes the in-memory player file unchanged; every call with the same name overwrites the
        // file on disk.
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(built.file.data()), built.file.size());
        return path;
    }

    // Gives an empty vector when the file does not open, so a size assertion after it fails
    // instead of reading nothing; copy() takes a deep copy of each frame's bitmap.
    static std::vector<QImage> Decoded(const Built& built) {
        auto file = testing::Open(built.file);
        std::vector<QImage> frames;
        if (!file) return frames;
        // Next comes before reading the state, so entry i holds the picture shown after i + 1
        // steps.
        for (int32_t i = 0; i < file->State().FrameCount(); ++i) {
            file->Next();
            frames.push_back(file->State().frameBitmap.copy());
        }
        return frames;
    }

    QTemporaryDir dir_;
    fs::path folder_;
    std::vector<QImage> pictures_;
};

TEST_F(BuildTest, LosslessInputComesBackExactlyWithKeyFramesTilesAndSound) {
    const fs::path input = folder_ / "screen.mkv";
    // 2.5 s of tone matches the video's length: 25 pictures at 10 a second.
    const std::vector<int16_t> tone = test::Tone(kRate, 2.5, 440);
    // ffv1 in bgr0 loses nothing, so the build must report lossless input and match
    // ExpectedPictureOf with a difference of 0.
    test::WriteVideo(input, pictures_, 10, "ffv1", "bgr0", tone, kRate);

    // Each tile coding is paired with the PictureOptions that describe what the player shows for
    // it, so even Rgb565 must come back with no difference.
    const struct {
        TileCoding coding;
        SoundCoding sound;
        PictureOptions expected;
    } cases[] = {
        {TileCoding::Lossless, SoundCoding::Layer3, {PictureCoding::Extended2, 90, 24}},
        {TileCoding::Rgb565, SoundCoding::Packed, {PictureCoding::Extended2, 90, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.coding));
        BuildOptions o;
        o.input = input.string();
        o.coding = c.coding;
        o.keyFrameSeconds = 1;
        o.sound = c.sound;
        const Built built = Build(o);
        EXPECT_TRUE(built.info.losslessInput);
        ASSERT_EQ(built.info.frames, kFrames);
        // 1000 ms / 10 pictures a second = 100 ms.
        EXPECT_EQ(built.info.frameInterval, 100);

        const std::vector<QImage> frames = Decoded(built);
        ASSERT_EQ(frames.size(), size_t(kFrames));
        for (int i = 0; i < kFrames; ++i)
            EXPECT_EQ(MaxChannelDifference(frames[i], ExpectedPictureOf(pictures_[i], c.expected)),
                      0)
                << "frame " << i;

        const fs::path path = Save(built);
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        auto read = test::ReadPlayerFile(bytes);
        ASSERT_TRUE(read.ok()) << read.error();
        std::vector<int32_t> keys;
        for (const KeyFrame& k : read->keyFrames) keys.push_back(k.frame);
        // One key frame per second at 10 a second gives a key every 10 pictures: 0, 10 and 20
        // among the 25.
        EXPECT_EQ(keys, (std::vector<int32_t>{0, 10, 20}));
        // Tiles only where the picture changed: none in the still stretch, and every changed
        // pixel inside a tile.
        for (int i = 1; i < kFrames; ++i) {
            // Frames 10 and 20 are key frames, so their tiles are not checked against the picture
            // before.
            if (i % 10 == 0) continue;
            QRegion tiles;
            for (const test::TileRecord& t : read->frames[i].tiles) tiles += t.rect;
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    // A pixel that differs from the previous input picture must lie in the union
                    // of this frame's tile rectangles.
                    if (pictures_[i].pixel(x, y) != pictures_[i - 1].pixel(x, y)) {
                        ASSERT_TRUE(tiles.contains(QPoint(x, y)))
                            << "frame " << i << " at " << x << "," << y;
                    }
                }
            }
            // Frames 12 to 17 equal frame 11 and must carry no tile; every other frame's tiles
            // must bound less than the whole 160 x 96 = 15360 pixels.
            if (i >= test::ScreenMovie::kStillFrom && i < test::ScreenMovie::kStillTo)
                EXPECT_TRUE(read->frames[i].tiles.empty()) << "still frame " << i;
            else
                EXPECT_LT(tiles.boundingRect().width() * tiles.boundingRect().height(),
                          kWidth * kHeight)
                    << "frame " << i << " is not coded whole";
        }

        const std::vector<int16_t> sound = test::RecordingSound(path);
        // Allows up to kRate / 20 = 1102 samples (50 ms) fewer than the tone.
        ASSERT_GE(sound.size(), tone.size() - kRate / 20);
        // In time: the same samples at the same places, from 0.2 s on (the encoder's delay and
        // its first frames stand at the start).
        const auto from = [&](const std::vector<int16_t>& v) {
            // Drops the first kRate / 5 = 4410 samples of both signals before they are correlated.
            return std::vector<int16_t>(v.begin() + kRate / 5, v.end());
        };
        EXPECT_GE(test::Correlation(from(tone), from(sound)), 0.99);
    }
}

TEST_F(BuildTest, FramesFollowTheInputsTimeStampsAtAnyRateAndRange) {
    const fs::path input = folder_ / "screen25.mkv";
    test::WriteVideo(input, pictures_, 25, "ffv1", "bgr0");
    // Key pictures every 10 only: a range starts by seeking to the one before it and decoding
    // the pictures that lead up to its start.
    const fs::path grouped = folder_ / "grouped25.mkv";
    // The g setting puts a key picture every 10 pictures, at 0, 0.4 and 0.8 s at 25 a second.
    test::WriteVideo(grouped, pictures_, 25, "ffv1", "bgr0", {}, kRate, "", {{"g", "10"}});
    // The counts follow from the 1 s input: 10 a second gives 10 frames, 0.2 to 0.6 s at 10 a
    // second gives 4, 0.52 to 0.84 s at 25 gives 8, and 0.5 s to the end at 10 gives 5.
    const struct {
        std::optional<int> fps;
        double from;
        std::optional<double> to;
        int frames;
        const fs::path& input;
    } cases[] = {
        {std::nullopt, 0, std::nullopt, 25, input},  // the input's rate (25), every picture once
        {10, 0, std::nullopt, 10, input},            // pictures dropped
        {50, 0, std::nullopt, 50, input},            // pictures repeated
        {10, 0.2, 0.6, 4, input},                    // a range
        {25, 0.52, 0.84, 8, grouped},                // a range from inside a group of pictures
        {10, 0.5, std::nullopt, 5, grouped},         // from a key picture to the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps.value_or(0));
        SCOPED_TRACE(c.from);
        BuildOptions o;
        o.input = c.input.string();
        o.framesPerSecond = c.fps;
        o.from = c.from;
        o.to = c.to;
        o.coding = TileCoding::Lossless;
        const Built built = Build(o);
        const int interval = built.info.frameInterval;
        // With no rate set, the input's 25 a second gives 1000 / 25 = 40 ms.
        EXPECT_EQ(interval, 1000 / c.fps.value_or(25));
        const std::vector<QImage> frames = Decoded(built);
        ASSERT_EQ(frames.size(), size_t(c.frames));
        // For example, from 0.2 at 10 a second and k = 3: (200 + 300) / 40 = 12.5, giving picture
        // 12. The 1e-9 keeps 0.52 * 1000, which may come out just under 520, from flooring 13 down
        // to 12.
        for (int k = 0; k < c.frames; ++k) {
            // The input picture shown at from + k intervals (pictures every 40 ms).
            const int shown =
                static_cast<int>(std::floor((c.from * 1000 + k * interval) / 40 + 1e-9));
            EXPECT_EQ(MaxChannelDifference(frames[k], pictures_[shown]), 0) << "frame " << k;
        }
    }

    // The range's start is reached by a seek to the key picture before it (picture 10 at
    // 0.4 s), not by decoding from the file's start.
    VideoInput video(grouped.string());
    // 0.52 s lies between the key pictures at 0.4 and 0.8 s, so the seek must land on the one at
    // 0.4.
    EXPECT_TRUE(video.SeekBefore(0.52));
    TimedPicture first;
    ASSERT_TRUE(video.Next(first));
    EXPECT_NEAR(first.seconds, 0.4, 1e-6);
    EXPECT_EQ(MaxChannelDifference(first.picture, pictures_[10]), 0);
}

TEST_F(BuildTest, NumberedPicturesAreAnInputToo) {
    // Names the files shot-000.png to shot-004.png to match the %03d pattern given as the input.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pictures_[i].save(QString::fromStdString((folder_ / "shot-").string()) +
                                      QString::asprintf("%03d.png", i)));
    BuildOptions o;
    o.input = (folder_ / "shot-%03d.png").string();
    o.coding = TileCoding::Lossless;
    const Built built = Build(o);
    // PNG keeps every pixel, so these pictures count as lossless input.
    EXPECT_TRUE(built.info.losslessInput);
    const std::vector<QImage> frames = Decoded(built);
    ASSERT_EQ(frames.size(), 5u);  // numbered pictures come 25 a second
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(MaxChannelDifference(frames[i], pictures_[i]), 0) << "frame " << i;
}

TEST_F(BuildTest, LossyInputKeepsItsQualityAndStillStretchesMakeNoTiles) {
    const fs::path input = folder_ / "screen.mp4";
    // x264 with 4:2:0 colour is lossy; g 8 adds intra pictures at 8 and 16, and 16 falls inside
    // the still stretch.
    test::WriteVideo(input, pictures_, 10, "libx264", "yuv420p", {}, kRate, "",
                     {{"crf", "16"}, {"preset", "veryfast"}, {"g", "8"}});
    BuildOptions o;
    o.input = input.string();
    o.coding = TileCoding::Jpeg;
    o.jpegQuality = 92;
    const Built built = Build(o);
    EXPECT_FALSE(built.info.losslessInput);
    const std::vector<QImage> frames = Decoded(built);
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_GE(test::LumaPsnr(frames[i], pictures_[i]), 35) << "frame " << i;

    const fs::path path = Save(built);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto read = test::ReadPlayerFile(bytes);
    ASSERT_TRUE(read.ok()) << read.error();
    // The encoder's periodic intra pictures (every 8) re-code the still screen with new
    // noise: the tolerance keeps them out.
    for (int i = test::ScreenMovie::kStillFrom; i < test::ScreenMovie::kStillTo; ++i)
        EXPECT_TRUE(read->frames[i].tiles.empty()) << "still frame " << i;
}

TEST_F(BuildTest, AutoCodesScreensLosslessAndVideoAsJpeg) {
    // A fixed seed gives the same noisy pictures on every run.
    std::mt19937 rng(7);
    std::vector<QImage> photos;
    for (int i = 0; i < 6; ++i) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        // Noise of up to 40 to 60 levels in every pixel makes these pictures photo-like, unlike
        // the flat screen panels.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                image.setPixel(x, y,
                               qRgb((x * 3 + i * 20 + rng() % 40) & 255, (y * 2 + rng() % 40) & 255,
                                    rng() % 60));
        photos.push_back(image);
    }
    const struct {
        const char* name;
        const std::vector<QImage>& pictures;
        TileCoding chosen;
    } cases[] = {{"screen.mkv", pictures_, TileCoding::Lossless},
                 {"photos.mkv", photos, TileCoding::Jpeg}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both inputs are written with ffv1, so the choice Auto makes can only depend on what the
        // pictures look like.
        test::WriteVideo(folder_ / c.name, c.pictures, 10, "ffv1", "bgr0");
        BuildOptions o;
        o.input = (folder_ / c.name).string();
        o.coding = TileCoding::Auto;
        EXPECT_EQ(Build(o).info.coding, c.chosen);
    }
}

TEST_F(BuildTest, InputsThatCannotBeBuiltAreRefusedWithTheReason) {
    const fs::path empty = folder_ / "empty.mp4";
    // A file of zero bytes.
    std::ofstream(empty).close();
    const fs::path garbage = folder_ / "garbage.mkv";
    // 5000 bytes that form no known container.
    std::ofstream(garbage) << std::string(5000, 'x');
    const fs::path soundOnly = folder_ / "sound.wav";
    {
        const std::vector<int16_t> tone = test::Tone(kRate, 1, 440);
        const auto track =
            WriteWaveTrack(WaveFormat::Pcm(1, kRate, 16),
                           {reinterpret_cast<const uint8_t*>(tone.data()), tone.size() * 2});
        std::ofstream(soundOnly, std::ios::binary)
            .write(reinterpret_cast<const char*>(track.data()) + 4, track.size() - 4);
    }
    const fs::path tooWide = folder_ / "wide.mkv";
    // One picture 16400 pixels wide, just over the 16384 the player accepts.
    test::WriteVideo(tooWide, {QImage(16400, 16, QImage::Format_RGB32)}, 10, "ffv1", "bgr0");
    const fs::path screen = folder_ / "screen.mkv";
    test::WriteVideo(screen, pictures_, 10, "ffv1", "bgr0");

    const struct {
        fs::path input;
        double from;
        const char* reason;
    } cases[] = {
        {folder_ / "missing.mp4", 0, "No such file"},
        {empty, 0, "is empty"},
        {folder_, 0, "is a folder"},
        {garbage, 0, "cannot be read"},
        {soundOnly, 0, "holds no video"},
        {tooWide, 0, "16400 x 16 pixels; the player plays at most 16384"},
        {screen, 60, "no picture lies in the range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.string());
        BuildOptions o;
        o.input = c.input.string();
        o.from = c.from;
        // A build that returns is a failure; any exception other than MediaError escapes and fails
        // the test.
        try {
            Build(o);
            ADD_FAILURE() << "built";
        } catch (const MediaError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// The callback returns true on its first call and false on its second, so the build must throw
// BuildCancelled after exactly two progress reports.
TEST(BuildProgressTest, AFalseFromTheProgressStopsTheBuild) {
    QTemporaryDir dir;
    const fs::path input = fs::path(dir.path().toStdString()) / "screen.mkv";
    const test::ScreenMovie movie(kWidth, kHeight);
    test::WriteVideo(input, {movie.Picture(0), movie.Picture(1), movie.Picture(2)}, 10, "ffv1",
                     "bgr0");
    BuildOptions o;
    o.input = input.string();
    int calls = 0;
    EXPECT_THROW(Build(o,
                                [&](const BuildProgress& p) {
                                    // framesDone must count up with each call: 1, then 2.
                                    EXPECT_EQ(p.framesDone, ++calls);
                                    EXPECT_GT(p.framesExpected, 0);
                                    return calls < 2;
                                }),
                 BuildCancelled);
    // A third call would show that the build went on after progress returned false.
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace recplay
