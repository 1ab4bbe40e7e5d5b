// recpack export to a page: what the page holds of a locked recording's part (and what it must
// not hold), and the exports it refuses. The browser tests (web/tests/) play the pages.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/media/pagereader.h"
#include "tests/tools/folders.h"
#include "tools/recpack/pageexport.h"
#include "writer/demo.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "Pw-s3cret!";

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
        const auto bytes = MakeDemoPlayerFile(std::vector<uint8_t>(100, 0x90), d,
                                              {ProtectionMode::Password, 0, kPassword});
        locked_ = folder_ / "locked";
        std::ofstream(locked_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path locked_;
};

TEST_F(PageExportTest, APartOfALockedRecordingIsWrittenUnlockedWithItsPicturesAndSound) {
    ExportCommand e;
    e.input = locked_.string();
    e.output = (folder_ / "talk.html").string();
    e.password = kPassword;
    e.from = "1";
    e.to = "2";
    e.title = "Talk <1> & more";
    std::ostringstream err;
    ASSERT_EQ(RunPageExport(e, err), 0) << err.str();
    const std::string html = test::ContentOf(e.output);
    EXPECT_EQ(html.find(kPassword), std::string::npos) << "the page holds the password";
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
    const auto table = [&](const char* name, int64_t i) {
        const auto at = tables[name].toInteger() + 4 * i;
        return uint32_t(page->block[at] | page->block[at + 1] << 8 | page->block[at + 2] << 16 |
                        page->block[at + 3] << 24);
    };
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
    EXPECT_EQ(std::vector<uint8_t>(webm.begin(), webm.begin() + 4), (std::vector<uint8_t>{0x1A, 0x45, 0xDF, 0xA3}));
}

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
