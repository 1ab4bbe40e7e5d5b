// recpack catalog and extract: recordings moved between player files keep their frames and
// sound, under whatever lock the result is given.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "media/recordingsound.h"
#include "tests/tools/folders.h"
#include "tools/recpack/catalogcommand.h"
#include "tools/recpack/recordingfile.h"
#include "video/framesource.h"
#include "writer/demo.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

// Every frame picture and the decoded sound of one recording.
struct Contents {
    std::vector<QImage> frames;
    std::vector<int16_t> sound;
};

Contents ContentsOf(const fs::path& path, int k, const std::optional<std::string>& password) {
    std::ostringstream err;
    auto recording = OpenPlayerRecording(path.string(), k, password, err);
    EXPECT_TRUE(recording) << err.str();
    Contents c;
    if (!recording) return c;
    FrameSource source(*recording->file, recording->State());
    for (int32_t i = 0; i < recording->State().FrameCount(); ++i) {
        const auto applied = source.Next();
        EXPECT_TRUE(applied.ok() && applied->problems.empty()) << path << " frame " << i;
        c.frames.push_back(recording->State().frameBitmap.copy());
    }
    if (const auto sound = DecodeRecordingSound(path.string(), *recording->opened))
        c.sound = sound->samples;
    return c;
}

void Save(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

class CatalogTest : public test::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        const std::vector<uint8_t> program(2000, 0x90);
        DemoOptions single;
        single.width = 96;
        single.height = 64;
        single.seconds = 2;
        single.withSound = true;
        Save(folder_ / "single", MakeDemoPlayerFile(program, single));
        // Large enough pictures that protection scrambles them.
        Save(folder_ / "locked", MakeDemoCatalogPlayerFile(program, DemoCatalog(2),
                                                           {ProtectionMode::Password, 0, "old"}));
        single.picture.coding = PictureCoding::Jpeg;
        single.width = 320;
        single.height = 240;
        Save(folder_ / "keyed",
             MakeDemoPlayerFile(program, single, {ProtectionMode::KeyNumber, 4711, ""}));
    }
};

TEST_F(CatalogTest, CatalogThenExtractGivesTheSameRecordingsBack) {
    CatalogCommand c;
    c.output = (folder_ / "catalog").string();
    c.inputs = {(folder_ / "single").string(), (folder_ / "locked").string(),
                (folder_ / "keyed").string()};
    c.inputPasswords = {"wrong", "old"};
    c.titles = {"0=First", "4=Last"};
    c.password = "new";
    std::ostringstream err;
    ASSERT_EQ(RunCatalog(c, err), 0) << err.str();

    const struct {
        fs::path input;
        int k;
        std::optional<std::string> password;
    } sources[] = {{folder_ / "single", 0, std::nullopt},
                   {folder_ / "locked", 0, "old"},
                   {folder_ / "locked", 1, "old"},
                   {folder_ / "locked", 2, "old"},
                   {folder_ / "keyed", 0, std::nullopt}};
    std::ostringstream openErr;
    auto catalog = OpenPlayerRecording(c.output, 0, "new", openErr);
    ASSERT_TRUE(catalog) << openErr.str();
    ASSERT_EQ(catalog->layout.catalog.size(), 5u);
    EXPECT_EQ(catalog->layout.protectionMode, ProtectionMode::Password);
    EXPECT_EQ(catalog->layout.catalog[0].title, "First");
    EXPECT_EQ(catalog->layout.catalog[1].title, "Intro");
    EXPECT_EQ(catalog->layout.catalog[4].title, "Last");

    std::vector<int> scrambled;  // recordings whose pictures the old key no longer restores
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const Contents original = ContentsOf(sources[k].input, sources[k].k, sources[k].password);
        ASSERT_FALSE(original.frames.empty());
        const Contents inCatalog = ContentsOf(c.output, k, "new");
        ExtractCommand e;
        e.input = c.output;
        e.output = (folder_ / ("extracted" + std::to_string(k))).string();
        e.recording = k;
        e.password = "new";
        ASSERT_EQ(RunExtract(e, err), 0) << err.str();
        const Contents extracted = ContentsOf(e.output, 0, "new");
        for (const Contents* copy : {&inCatalog, &extracted}) {
            ASSERT_EQ(copy->frames.size(), original.frames.size());
            for (size_t i = 0; i < original.frames.size(); ++i)
                ASSERT_TRUE(copy->frames[i] == original.frames[i]) << "frame " << i;
            EXPECT_EQ(copy->sound, original.sound);
        }
        // The pictures were locked anew: the old key no longer restores them.
        std::ostringstream ignored;
        auto old = OpenPlayerRecording(e.output, 0, "new", ignored);
        ASSERT_TRUE(old);
        old->State().protection =
            sources[k].password ? MakeProtection(old->layout, "old") : Protection{};
        FrameSource source(*old->file, old->State());
        for (size_t i = 0; i < original.frames.size(); ++i) {
            const auto applied = source.Next();
            if (!applied || !applied->problems.empty() ||
                !(old->State().frameBitmap == original.frames[i])) {
                scrambled.push_back(k);
                break;
            }
        }
    }
    // The JPEG recordings have pictures over 10 KiB, which protection scrambles: one moved
    // from a password to another, one from a key number to a password.
    EXPECT_EQ(scrambled, (std::vector<int>{3, 4}));
    EXPECT_FALSE(ContentsOf(folder_ / "single", 0, std::nullopt).sound.empty())
        << "sound is compared";
}

TEST_F(CatalogTest, RefusedCatalogsAndExtractsLeaveNoFile) {
    const auto names = test::NamesIn(folder_);
    const std::string locked = (folder_ / "locked").string();
    const std::string single = (folder_ / "single").string();
    const struct {
        std::vector<std::string> inputs;
        std::vector<std::string> titles;
        std::vector<std::string> inputPasswords;
        const char* reason;
    } cases[] = {
        {{single, locked}, {}, {"wrong"}, "locked: give its password with --in-password"},
        {{single, (folder_ / "missing").string()}, {}, {}, "cannot be opened"},
        {{single}, {"1=Two"}, {}, "--title names recording 1, but the catalog holds 1"},
        {{single}, {"one=Two"}, {}, "--title needs K=TEXT"},
        {std::vector<std::string>(17, locked), {}, {"old"}, "at most 50 recordings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        CatalogCommand command;
        command.output = (folder_ / "out").string();
        command.inputs = c.inputs;
        command.titles = c.titles;
        command.inputPasswords = c.inputPasswords;
        std::ostringstream err;
        EXPECT_EQ(RunCatalog(command, err), 1);
        EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
        EXPECT_EQ(test::NamesIn(folder_), names);
    }
    for (const auto& [recording, password, reason] :
         {std::tuple{0, std::optional<std::string>("bad"), "wrong password"},
          std::tuple{3, std::optional<std::string>("old"), "recording 3 does not exist"}}) {
        ExtractCommand e;
        e.input = locked;
        e.output = (folder_ / "out").string();
        e.recording = recording;
        e.password = password;
        std::ostringstream err;
        EXPECT_EQ(RunExtract(e, err), 1);
        EXPECT_NE(err.str().find(reason), std::string::npos) << err.str();
        EXPECT_EQ(test::NamesIn(folder_), names);
    }
}

}  // namespace
}  // namespace recplay
