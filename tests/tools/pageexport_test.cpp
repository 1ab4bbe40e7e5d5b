// recpack export to a page: what the page holds of a locked recording's part (and what it must
// not hold), and the exports it refuses. The browser tests (web/tests/) play the pages.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <fstream>
#include <span>
#include <sstream>

#include "audio/audiotrack.h"
#include "media/audioinput.h"
#include "tests/media/mediafixtures.h"
#include "tests/media/pagereader.h"
#include "tests/tools/folders.h"
#include "tools/recpack/pageexport.h"
#include "writer/audiotrackwriter.h"
#include "writer/demo.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

// Locks the demo recording and unlocks the exported part; the first test checks that the page
// never holds this text.
constexpr const char* kPassword = "Pw-s3cret!";

// Each test gets a fresh folder holding a password-locked player file at locked_, which the export
// tests read from or try to read from.
class PageExportTest : public test::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // Three seconds of the desktop demo at five frames a second with its melody, locked.
        DemoOptions d;
        d.width = 160;
        d.height = 120;
        d.seconds = 3;
        d.framesPerSecond = 5;
        d.withSound = true;
        // Three seconds at five frames a second give 15 frames, numbered 0 … 14. The 100 bytes are
        // the program put in front of the recordings.
        const auto bytes = MakeDemoPlayerFile(std::vector<uint8_t>(100, 0x90), d,
                                              {ProtectionMode::Password, 0, kPassword});
        locked_ = folder_ / "locked";
        std::ofstream(locked_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path locked_;
};

// A range of "1" to "2" seconds at five frames a second gives frames 5 … 9. That is five frames,
// shown every 1000 / 5 = 200 ms.
TEST_F(PageExportTest, APartOfALockedRecordingIsWrittenUnlockedWithItsPicturesAndSound) {
    ExportCommand e;
    e.input = locked_.string();
    e.output = (folder_ / "talk.html").string();
    e.password = kPassword;
    e.from = "1";
    e.to = "2";
    // The markup characters check two things: the HTML title escapes them, while the JSON info
    // keeps the title as typed.
    e.title = "Talk <1> & more";
    std::ostringstream err;
    ASSERT_EQ(RunPageExport(e, err), 0) << err.str();
    const std::string html = test::ContentOf(e.output);
    EXPECT_EQ(html.find(kPassword), std::string::npos) << "the page holds the password";
    // The page starts with the UTF-8 byte order mark, then the doctype.
    EXPECT_TRUE(html.starts_with("\xEF\xBB\xBF<!DOCTYPE html>"));
    EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
    EXPECT_NE(html.find("<title>Talk &lt;1&gt; &amp; more</title>"), std::string::npos);
    const auto page = test::ReadPage(html);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->info["title"].toString(), "Talk <1> & more");
    EXPECT_EQ(page->info["frames"].toInteger(), 5);  // frames 5 … 9: one second
    EXPECT_EQ(page->info["interval"].toInteger(), 200);
    // Every picture is a file of the kind the table says; the sound is a WebM file.
    const QJsonObject tables = page->info["tables"].toObject();
    const auto images = page->info["images"].toInteger();
    ASSERT_GT(images, 0);
    // Reads entry i of a named table as a little-endian 32-bit number at the table's start plus 4
    // × i. For example, entry 2 of a table at byte 100 reads bytes 108 … 111, with byte 108
    // lowest.
    const auto table = [&](const char* name, int64_t i) {
        const auto at = tables[name].toInteger() + 4 * i;
        return uint32_t(page->block[at] | page->block[at + 1] << 8 | page->block[at + 2] << 16 |
                        page->block[at + 3] << 24);
    };
    // Indexed by the image kind byte: JPEG, PNG and a RIFF container. The kind must be below 3
    // before it indexes here.
    const std::string magic[] = {"\xFF\xD8\xFF", "\x89PNG", "RIFF"};
    for (int64_t i = 0; i < images; ++i) {
        const auto kind = page->block[tables["imageKind"].toInteger() + i];
        ASSERT_LT(kind, 3);
        const auto bytes = page->Bytes(table("imageOffset", i), table("imageLength", i));
        EXPECT_TRUE(std::string(bytes.begin(), bytes.end()).starts_with(magic[kind])) << i;
    }
    const QJsonObject sound = page->info["sound"].toObject();
    EXPECT_EQ(sound["type"].toString(), "audio/webm; codecs=\"opus\"");
    const auto webm = page->Bytes(sound["offset"].toInteger(), sound["length"].toInteger());
    // Every WebM file starts with these four bytes, the EBML header ID.
    EXPECT_EQ(std::vector<uint8_t>(webm.begin(), webm.begin() + 4), (std::vector<uint8_t>{0x1A, 0x45, 0xDF, 0xA3}));
}

// Nine seconds at ten frames a second: the picture changes on frames 0 … 20 and 80 … 89 and
// stays still over frames 21 … 79; the sound is silent for seven seconds, then a tone. Frames
// 21 … 69 are idle (still and quiet). Clicks at frames 10, 35, 82 and 88.
std::vector<uint8_t> StillStretchPlayerFile() {
    RecordingOptions o;
    o.width = 64;
    o.height = 48;
    o.cursorRecorded = false;
    // Each click is a frame, x, y and a label. The page gives the label as a number counted from
    // 0, so "1" becomes 0, "2" becomes 1 and "3" becomes 2.
    o.clicks = {{10, 20, 30, "1"}, {35, 40, 41, "2"}, {82, 60, 45, "3"}, {88, 1, 2, "1"}};
    // Nine seconds of mono 16-bit samples at 22050 Hz; the byte span is twice the sample count.
    const std::vector<int16_t> tone = test::Tone(22050, 9, 440, 7);
    o.audioTrack = WritePackedWaveTrack(
        WaveFormat::Pcm(1, 22050, 16),
        std::span(reinterpret_cast<const uint8_t*>(tone.data()), tone.size() * 2));
    o.audioPlacement = AudioPlacement::BeforeFrames;
    o.audioKind = akPackedWave;
    RecordingWriter writer(o);
    for (int k = 0; k < 90; ++k) {
        QImage picture(o.width, o.height, QImage::Format_RGB32);
        // Frames before 20 and from 80 on alternate red between 100 and 200, so each differs from
        // the one before. Frames 20 … 79 share red 38, so frame 20 still changes from frame 19,
        // and 21 … 79 repeat it.
        picture.fill(QColor(k < 20 || k >= 80 ? (k % 2 ? 200 : 100) : 38, 90, 160));
        writer.AddFrame(picture, {});
    }
    return MakeSingleRecordingPlayerFile(std::vector<uint8_t>(100, 0x90), writer);
}

// The RMS level (of full scale) of a page's sound from `from` to `to` seconds.
double SoundLevel(const std::vector<int16_t>& samples, int rate, double from, double to) {
    double sum = 0;
    // b is clamped to the samples there are, so a range past the end is cut short. An empty range
    // gives 0 instead of dividing by zero. At 48000 Hz, 0.5 to 6.5 s covers samples 24000 …
    // 311999.
    const auto a = size_t(from * rate), b = std::min(samples.size(), size_t(to * rate));
    for (size_t i = a; i < b; ++i) sum += double(samples[i]) * samples[i];
    return b > a ? std::sqrt(sum / double(b - a)) / 32768 : 0;
}

TEST_F(PageExportTest, APartStartsItsClicksIdleStretchesAndSoundAtItsFirstFrame) {
    const fs::path input = folder_ / "still";
    const auto bytes = StillStretchPlayerFile();
    std::ofstream(input, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Frames and clicks are counted from the part's first frame, and idle stretches end before
    // their second number. From 3 s to 8.5 s gives frames 30 … 84, which is 55 frames. Click 35
    // becomes 5 and click 82 becomes 52. The idle stretch [21,70) becomes [0,40). The tone, at 7 s
    // of the recording, starts 4 s into the part.
    const struct {
        std::optional<std::string> from, to;
        int frames;
        const char* clicks;
        const char* idle;
        double quietFrom, quietTo, loudFrom, loudTo;  // seconds of the page's sound
    } cases[] = {
        {std::nullopt, std::nullopt, 90, "[[10,20,30,0],[35,40,41,1],[82,60,45,2],[88,1,2,0]]",
         "[[21,70]]", 0.5, 6.5, 7.5, 8.5},
        // Frames 30 … 84: the idle stretch is cut at the part's start.
        {"3", "8.5", 55, "[[5,40,41,1],[52,60,45,2]]", "[[0,40]]", 0.5, 3.5, 4.5, 5.3},
        // Frames 25 … 54: still all along, but no longer than the three seconds skipped.
        {"2.5", "5.5", 30, "[[10,40,41,1]]", "[]", 0.2, 2.9, 0, 0},
    };
    // The third case has loudTo 0: its part ends before the tone, so only the quiet check runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.value_or("whole"));
        ExportCommand e;
        e.input = input.string();
        e.output = (folder_ / "part.html").string();
        e.from = c.from;
        e.to = c.to;
        std::ostringstream err;
        ASSERT_EQ(RunPageExport(e, err), 0) << err.str();
        const auto page = test::ReadPage(test::ContentOf(e.output));
        ASSERT_TRUE(page);
        EXPECT_EQ(page->info["frames"].toInteger(), c.frames);
        const auto json = [](const QJsonValue& v) {
            return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString();
        };
        EXPECT_EQ(json(page->info["clicks"]), c.clicks);
        EXPECT_EQ(json(page->info["idle"]), c.idle);

        // The sound, decoded back: silent up to the tone at seven seconds of the recording.
        const QJsonObject sound = page->info["sound"].toObject();
        const auto webm = page->Bytes(sound["offset"].toInteger(), sound["length"].toInteger());
        const fs::path soundFile = folder_ / "sound.webm";
        std::ofstream(soundFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(webm.data()), std::streamsize(webm.size()));
        // Decodes the page's WebM sound back to samples. Reading up to ten seconds covers any part
        // of the nine-second recording.
        const auto decoded = SoundInput::Open(soundFile.string(), 0);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->Channels(), 1);
        std::vector<int16_t> samples;
        decoded->ReadTo(int64_t(decoded->SampleRate()) * 10, [&](std::span<const int16_t> piece) {
            samples.insert(samples.end(), piece.begin(), piece.end());
        });
        const int rate = decoded->SampleRate();
        // The sound lasts as long as the part's frames at ten a second, within 0.1 s. For example,
        // 55 frames give 5.5 s.
        EXPECT_NEAR(double(samples.size()) / rate, c.frames / 10.0, 0.1);
        // An RMS level below 1 % of full scale counts as silence, and above 10 % as the tone.
        EXPECT_LT(SoundLevel(samples, rate, c.quietFrom, c.quietTo), 0.01);
        if (c.loudTo > 0) EXPECT_GT(SoundLevel(samples, rate, c.loudFrom, c.loudTo), 0.1);
    }
}

// Each refused export ends with status 1, names its reason on stderr and leaves the folder's names
// as they were before the loop.
TEST_F(PageExportTest, RefusedPagesLeaveNoFile) {
    const auto names = test::NamesIn(folder_);
    const struct {
        fs::path input;
        const char* output;
        std::optional<std::string> password, from;
        std::optional<int32_t> width;
        const char* reason;
    } cases[] = {
        {locked_, "out.html", "wrong", std::nullopt, std::nullopt, "wrong password"},
        {locked_, "out.html", std::nullopt, std::nullopt, std::nullopt, "locked"},
        {locked_, "out.htm", kPassword, std::nullopt, 640, "--width and --crf are for videos"},
        {locked_, "out.html", kPassword, "9", std::nullopt, "no frame lies in the range"},
        {folder_ / "missing", "out.html", std::nullopt, std::nullopt, std::nullopt, "cannot be opened"},
        {locked_, "missing/out.html", kPassword, std::nullopt, std::nullopt, "missing/out.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        ExportCommand e;
        e.input = c.input.string();
        e.output = (folder_ / c.output).string();
        e.password = c.password;
        e.from = c.from;
        e.width = c.width;
        std::ostringstream err;
        EXPECT_EQ(RunPageExport(e, err), 1);
        EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
        EXPECT_EQ(test::NamesIn(folder_), names);
    }
}

}  // namespace
}  // namespace recplay
