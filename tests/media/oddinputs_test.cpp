// Inputs that other programs write and people meet: a stream whose sound changes its shape,
// pictures that change their size, time stamps that jump, cover art. Each is made with the
// ffmpeg program at test time.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <fstream>

#include "buildfixtures.h"
#include "media/avhelpers.h"
#include "mediafixtures.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;
using test::Build;
using test::Built;

class OddInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::string Folder() const { return dir_.path().toStdString(); }
    std::string In(const std::string& name) const { return Folder() + "/" + name; }
    void Ffmpeg(const std::string& arguments) const { test::Ffmpeg(Folder(), arguments); }
    // Two MPEG transport streams one after the other, as `cat a.ts b.ts` joins them.
    void Join(const std::string& a, const std::string& b, const std::string& out) const {
        std::ofstream joined(In(out), std::ios::binary);
        for (const std::string& part : {a, b}) joined << std::ifstream(In(part), std::ios::binary).rdbuf();
    }
    fs::path Save(const Built& built) const {
        const fs::path path = In("built");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(built.file.data()), built.file.size());
        return path;
    }

    QTemporaryDir dir_;
};

// Fails unless the build is refused with a message that says `reason`.
void ExpectRefused(const BuildOptions& o, const std::string& reason) {
    try {
        Build(o);
        ADD_FAILURE() << "built";
    } catch (const MediaError& e) {
        EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
}

// The root mean square of samples [from, to) of interleaved sound.
double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    to = std::min(to, s.size());
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// A second of MPEG-2 pictures with a second of MP2 sound, its time stamps from `at` on.
std::string TsPart(const std::string& picture, const std::string& sound, int at,
                   const std::string& name) {
    return "-f lavfi -i " + picture + " -f lavfi -i sine=frequency=440:sample_rate=48000:d=1 " +
           sound + " -c:v mpeg2video -q:v 2 -c:a mp2 -output_ts_offset " + std::to_string(at) +
           " -f mpegts " + name;
}

constexpr const char* kBlue = "color=c=blue:size=64x48:rate=10:d=1";

TEST_F(OddInputTest, SoundWhoseShapeChangesInsideTheStreamIsConverted) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
    } cases[] = {
        {"stereo then mono", "-ac 2 -ar 44100", "-ac 1 -ar 44100"},
        {"44100 then 32000 samples/s", "-ac 1 -ar 44100", "-ac 1 -ar 32000"},
        {"mono 48000 then stereo 32000", "-ac 1 -ar 48000", "-ac 2 -ar 32000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Ffmpeg(TsPart(kBlue, c.first, 0, "a.ts")));
        ASSERT_NO_FATAL_FAILURE(Ffmpeg(TsPart(kBlue, c.second, 1, "b.ts")));
        Join("a.ts", "b.ts", "joined.ts");
        BuildOptions o;
        o.input = In("joined.ts");
        const Built built = Build(o);
        EXPECT_EQ(built.info.frames, 20);
        ASSERT_TRUE(built.info.sound);
        const std::optional<PcmSound> sound = test::RecordingPcm(Save(built));
        ASSERT_TRUE(sound);
        // The joint of the two streams costs a few tenths of a second of sound; the rest of
        // both parts is there.
        const size_t second = size_t(sound->sampleRate) * sound->channels;
        ASSERT_GE(sound->samples.size(), second * 3 / 2);
        EXPECT_GT(Rms(sound->samples, second / 5, second * 4 / 5), 1000) << "the first part";
        EXPECT_GT(Rms(sound->samples, second * 11 / 10, second * 14 / 10), 1000) << "the second";
    }
}

TEST_F(OddInputTest, PicturesOfAnotherSizeAreScaledInWithTheirProportions) {
    const struct {
        const char* size;  // of the second part's pictures
        const char* said;
        QRect fitted;  // where they land in the 64 x 48 recording
    } cases[] = {
        {"128x96", "128 x 96", QRect(0, 0, 64, 48)},  // the same shape, larger
        {"32x48", "32 x 48", QRect(16, 0, 32, 48)},   // narrower: black at the sides
        {"64x16", "64 x 16", QRect(0, 16, 64, 16)},   // flatter: black above and below
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_NO_FATAL_FAILURE(Ffmpeg(TsPart(kBlue, "", 0, "a.ts")));
        ASSERT_NO_FATAL_FAILURE(Ffmpeg(
            TsPart(std::string("color=c=red:size=") + c.size + ":rate=10:d=1", "", 1, "b.ts")));
        Join("a.ts", "b.ts", "joined.ts");
        BuildOptions o;
        o.input = In("joined.ts");
        o.coding = TileCoding::Lossless;
        std::vector<std::string> notices;
        o.notice = [&](const std::string& text) { notices.push_back(text); };
        const Built built = Build(o);
        EXPECT_EQ(built.info.width, 64);
        EXPECT_EQ(built.info.height, 48);
        ASSERT_EQ(built.info.frames, 20);
        ASSERT_EQ(notices.size(), 1u) << "said once";
        EXPECT_NE(notices[0].find(std::string("picture size changes from 64 x 48 to ") + c.said),
                  std::string::npos)
            << notices[0];

        auto file = testing::Open(built.file);
        ASSERT_TRUE(file);
        for (int k = 0; k < 20; ++k) file->Next();
        const QImage& last = file->State().frameBitmap;
        const QRect inside = c.fitted.adjusted(3, 3, -3, -3);
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const QRgb p = last.pixel(x, y);
                if (inside.contains(x, y)) {
                    ASSERT_TRUE(qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60)
                        << "red at " << x << "," << y;
                } else if (!c.fitted.adjusted(-2, -2, 2, 2).contains(x, y)) {
                    ASSERT_TRUE(qRed(p) < 30 && qGreen(p) < 30 && qBlue(p) < 30)
                        << "black at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(OddInputTest, TimeStampJumpsAreCutAndOverlongRecordingsRefused) {
    // Two seconds of pictures (10 a second); from the eleventh on their time stamps are moved
    // on by the gap.
    const auto moved = [](const char* gap, const char* sound = "") {
        return std::string("-f lavfi -i testsrc2=size=64x48:rate=10:d=2 ") + sound +
               " -vf \"setpts='if(gte(N,10),PTS+" + gap +
               "/TB,PTS)'\" -fps_mode passthrough -c:v ffv1 -c:a flac in.mkv";
    };
    const struct {
        const char* name;
        std::string make;  // the input, in.mkv or joined.ts
        int minFrames, maxFrames;
        bool jumpNoticed;
        double maxSeconds = 24 * 3600;
        const char* refused = nullptr;
    } cases[] = {
        {"a jump of 100000 s", moved("100000"), 20, 21, true},
        {"time stamps that start again", "", 20, 21, true},
        // A still screen of 20 s with sound all through it is no jump.
        {"a long still with sound", moved("20", "-f lavfi -i sine=d=23"), 215, 225, false},
        {"a short still", moved("4"), 55, 62, false},
        // Pictures 8 s apart for 80 s: no jump, but longer than the bound.
        {"longer than the bound",
         "-f lavfi -i testsrc2=size=64x48:rate=10:d=1 -vf setpts=N*8/TB -fps_mode passthrough "
         "-c:v ffv1 in.mkv",
         0, 0, false, 30, "the recording would last more than 30 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BuildOptions o;
        if (c.make.empty()) {
            ASSERT_NO_FATAL_FAILURE(Ffmpeg(TsPart(kBlue, "", 0, "a.ts")));
            ASSERT_NO_FATAL_FAILURE(Ffmpeg(TsPart(kBlue, "", 0, "b.ts")));
            Join("a.ts", "b.ts", "joined.ts");
            o.input = In("joined.ts");
        } else {
            ASSERT_NO_FATAL_FAILURE(Ffmpeg(c.make));
            o.input = In("in.mkv");
        }
        o.framesPerSecond = 10;
        o.maxSeconds = c.maxSeconds;
        int jumps = 0;
        o.notice = [&](const std::string& text) {
            jumps += text.find("time stamps jump") != std::string::npos;
        };
        if (c.refused) {
            ExpectRefused(o, c.refused);
            continue;
        }
        const Built built = Build(o);
        EXPECT_GE(built.info.frames, c.minFrames);
        EXPECT_LE(built.info.frames, c.maxFrames);
        EXPECT_EQ(jumps, c.jumpNoticed ? 1 : 0);
    }
}

TEST_F(OddInputTest, CoverArtIsNotTheVideo) {
    ASSERT_NO_FATAL_FAILURE(Ffmpeg("-f lavfi -i color=c=red:size=128x96 -frames:v 1 cover.png"));
    ASSERT_NO_FATAL_FAILURE(Ffmpeg("-f lavfi -i testsrc2=size=64x48:rate=10:d=1 -c:v libx264 v.mp4"));
    const struct {
        const char* name;
        std::string make;
        const char* refused;  // null: built from the video
    } cases[] = {
        {"song.mp3", "-f lavfi -i sine=d=2 -i cover.png -map 0 -map 1 -c:a libmp3lame -c:v png "
                     "-disposition:v attached_pic song.mp3",
         "holds no video, only a still picture attached to its sound (cover art)"},
        {"song.m4a", "-f lavfi -i sine=d=2 -i cover.png -map 0 -map 1 -c:a aac -c:v png "
                     "-disposition:v attached_pic song.m4a",
         "holds no video, only a still picture attached to its sound (cover art)"},
        {"video.mp4", "-i cover.png -i v.mp4 -map 0 -map 1 -c copy -disposition:v:0 attached_pic "
                      "video.mp4",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Ffmpeg(c.make));
        BuildOptions o;
        o.input = In(c.name);
        if (c.refused) {
            ExpectRefused(o, c.refused);
            continue;
        }
        const Built built = Build(o);
        EXPECT_EQ(built.info.frames, 10);
        EXPECT_EQ(built.info.width, 64);
    }
}

}  // namespace
}  // namespace recplay
