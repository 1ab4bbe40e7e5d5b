// recpack catalog and extract: recordings moved between player files keep their frames and
// sound, under whatever lock the result is given.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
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

// Opens recording k (counted from 1) of a player file, steps a FrameSource through all FrameCount
// frames, and keeps the picture after each step along with the decoded sound. If the open fails,
// the failure is recorded and empty Contents are returned, so the caller's size checks fail
// instead of dereferencing nothing.
Contents ContentsOf(const fs::path& path, int k, const std::optional<std::string>& password) {
    std::ostringstream err;
    auto recording = OpenPlayerRecording(path.string(), k, password, err);
    EXPECT_TRUE(recording) << err.str();
    Contents c;
    if (!recording) return c;
    // The FrameSource reads from the opened file and writes into the recording's state, so each
    // step leaves its picture in State().frameBitmap.
    FrameSource source(*recording->file, recording->State());
    for (int32_t i = 0; i < recording->State().FrameCount(); ++i) {
        const auto applied = source.Next();
        // A step counts only if it succeeds and reports no problems; a failure is logged with the
        // file and frame index, and the loop still goes on to the end.
        EXPECT_TRUE(applied.ok() && applied->problems.empty()) << path << " frame " << i;
        // copy() gives each stored picture its own pixels, apart from the state's bitmap that the
        // next step draws into.
        c.frames.push_back(recording->State().frameBitmap.copy());
    }
    // A recording without decodable sound leaves sound empty, and two empty sounds compare equal;
    // the test's last check guards against that.
    if (const auto sound = DecodeRecordingSound(path.string(), *recording->opened))
        c.sound = sound->samples;
    return c;
}

void Save(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Three player files are written for each test: "single" (one unlocked 96x64 demo recording with
// sound), "locked" (a catalog of three recordings under password "old") and "keyed" (one JPEG
// recording under key number 4711).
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
        // Reuses the options of "single", so "keyed" keeps the two seconds and the sound, but it
        // has JPEG pictures at 320x240.
        single.picture.coding = PictureCoding::Jpeg;
        single.width = 320;
        single.height = 240;
        Save(folder_ / "keyed",
             MakeDemoPlayerFile(program, single, {ProtectionMode::KeyNumber, 4711, ""}));
    }
};

// One recording from "single", three from "locked" and one from "keyed" go into a five-recording
// catalog under the new password "new". Each recording is then read back from the catalog and from
// its own extract, and is compared with its source.
TEST_F(CatalogTest, CatalogThenExtractGivesTheSameRecordingsBack) {
    CatalogCommand c;
    c.output = (folder_ / "catalog").string();
    c.inputs = {(folder_ / "single").string(), (folder_ / "locked").string(),
                (folder_ / "keyed").string()};
    // "wrong" opens nothing and "old" opens "locked". The catalog still succeeds, so an unused
    // entry in the list is no error while another entry opens the locked input.
    c.inputPasswords = {"wrong", "old"};
    // K counts across the whole catalog: 1 is the recording from "single" and 5 is the one from
    // "keyed".
    c.titles = {"1=First", "5=Last"};
    c.password = "new";
    std::ostringstream err;
    ASSERT_EQ(RunCatalog(c, err), 0) << err.str();

    // Lists in order where each catalog recording came from: catalog recording k+1 is sources[k].
    const struct {
        fs::path input;
        int k;
        std::optional<std::string> password;
    } sources[] = {{folder_ / "single", 1, std::nullopt},
                   {folder_ / "locked", 1, "old"},
                   {folder_ / "locked", 2, "old"},
                   {folder_ / "locked", 3, "old"},
                   {folder_ / "keyed", 1, std::nullopt}};
    std::ostringstream openErr;
    // Only the layout of the catalog is needed here. Opening recording 1 with "new" also shows
    // that the catalog is under the new password.
    auto catalog = OpenPlayerRecording(c.output, 1, "new", openErr);
    ASSERT_TRUE(catalog) << openErr.str();
    ASSERT_EQ(catalog->layout.catalog.size(), 5u);
    EXPECT_EQ(catalog->layout.protectionMode, ProtectionMode::Password);
    EXPECT_EQ(catalog->layout.catalog[0].title, "First");
    // Recording 2, the first from "locked", gets no --title and is expected to keep its own title.
    EXPECT_EQ(catalog->layout.catalog[1].title, "Intro");
    EXPECT_EQ(catalog->layout.catalog[4].title, "Last");

    std::vector<int> scrambled;  // recordings whose pictures the old key no longer restores
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const Contents original = ContentsOf(sources[k].input, sources[k].k, sources[k].password);
        ASSERT_FALSE(original.frames.empty());
        // Read straight from the catalog under its new password.
        const Contents inCatalog = ContentsOf(c.output, k + 1, "new");
        ExtractCommand e;
        e.input = c.output;
        // Each recording is extracted to its own file, so each extract is checked on its own.
        e.output = (folder_ / ("extracted" + std::to_string(k))).string();
        e.recording = k + 1;
        e.password = "new";
        ASSERT_EQ(RunExtract(e, err), 0) << err.str();
        // An extract is opened with "new", so it keeps the catalog's lock, and it holds its
        // recording as recording 1.
        const Contents extracted = ContentsOf(e.output, 1, "new");
        // The catalog copy and the extract must both match the source picture for picture, and
        // their sound must match too.
        for (const Contents* copy : {&inCatalog, &extracted}) {
            ASSERT_EQ(copy->frames.size(), original.frames.size());
            for (size_t i = 0; i < original.frames.size(); ++i)
                ASSERT_TRUE(copy->frames[i] == original.frames[i]) << "frame " << i;
            EXPECT_EQ(copy->sound, original.sound);
        }
        // The pictures were locked anew: the old key no longer restores them.
        std::ostringstream ignored;
        // The extract is reopened for its layout and state. Its protection is then replaced with
        // the one made from "old" (or with none for the unlocked and keyed sources) before
        // stepping, to see whether the former lock still restores the pictures.
        auto old = OpenPlayerRecording(e.output, 1, "new", ignored);
        ASSERT_TRUE(old);
        old->State().protection =
            sources[k].password ? MakeProtection(old->layout, "old") : Protection{};
        FrameSource source(*old->file, old->State());
        for (size_t i = 0; i < original.frames.size(); ++i) {
            const auto applied = source.Next();
            // A failed step, a reported problem or a differing picture each mark k as scrambled.
            // The break keeps each k in the list at most once.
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
    // Makes sure the sound comparisons above compared real samples, not two empty vectors.
    EXPECT_FALSE(ContentsOf(folder_ / "single", 1, std::nullopt).sound.empty())
        << "sound is compared";
}

// Without a lock of its own a catalog keeps its inputs' lock (a password before a key number)
// and says so; --unlock leaves it off; inputs locked differently need the catalog's own lock.
TEST_F(CatalogTest, ACatalogKeepsItsInputsLockUnlessToldOtherwise) {
    // A second catalog, under a password other than "old", makes it possible to try inputs locked
    // with two different passwords.
    Save(folder_ / "other",
         MakeDemoCatalogPlayerFile(std::vector<uint8_t>(2000, 0x90), DemoCatalog(1),
                                   {ProtectionMode::Password, 0, "other"}));
    const std::string single = (folder_ / "single").string();
    const std::string locked = (folder_ / "locked").string();
    const std::string keyed = (folder_ / "keyed").string();
    const std::string other = (folder_ / "other").string();
    // Each row gives the catalog inputs and flags, the lock the result should have, and the text
    // expected on err. An empty text means err must stay empty.
    const struct {
        const char* what;
        std::vector<std::string> inputs;
        bool unlock;
        std::optional<std::string> password;
        ProtectionMode mode;  // of the result
        const char* said;     // on err ("" nothing; a refusal when mode is None and refused)
        bool refused;
    } cases[] = {
        {"a password is kept",
         {single, locked},
         false,
         {},
         ProtectionMode::Password,
         "the catalog keeps the password of ",
         false},
        {"before a key number",
         {keyed, locked},
         false,
         {},
         ProtectionMode::Password,
         "the catalog keeps the password of ",
         false},
        {"a key number is kept",
         {keyed, single},
         false,
         {},
         ProtectionMode::KeyNumber,
         "the catalog keeps the key number of ",
         false},
        {"--unlock",
         {single, locked},
         true,
         {},
         ProtectionMode::None,
         "the catalog is written unlocked (--unlock)",
         false},
        {"nothing locked", {single}, false, {}, ProtectionMode::None, "", false},
        {"a new password", {locked}, false, "new", ProtectionMode::Password, "", false},
        {"two passwords",
         {locked, other},
         false,
         {},
         ProtectionMode::None,
         "are locked with different passwords",
         true},
        {"--unlock and a password", {locked}, true, "new", ProtectionMode::None, "not both", true},
    };
    const Contents original = ContentsOf(locked, 1, "old");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogCommand command;
        command.output = (folder_ / "out").string();
        // The output of the previous case is removed, so a refused case can be checked for leaving
        // no file.
        fs::remove(command.output);
        command.inputs = c.inputs;
        // The same list is given for every case: "old" opens "locked" and "other" opens "other".
        command.inputPasswords = {"old", "other"};
        command.unlock = c.unlock;
        command.password = c.password;
        std::ostringstream err;
        // Exit code 1 means the catalog was refused and 0 means it was written.
        ASSERT_EQ(RunCatalog(command, err), c.refused ? 1 : 0) << err.str();
        if (*c.said == '\0')
            EXPECT_EQ(err.str(), "");
        else
            EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        if (c.refused) {
            EXPECT_FALSE(fs::exists(command.output));
            continue;
        }
        FileStream file;
        ASSERT_TRUE(file.Open(command.output));
        // The layout is read from the file without a password, only to learn its protection mode
        // and value.
        const auto layout = LocateRecordings(file);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->protectionMode, c.mode);
        // A kept lock is the input's own: its password opens the catalog, its key number is
        // the catalog's, and the pictures come out as they went in.
        const std::string password = c.password.value_or("old");
        if (c.mode == ProtectionMode::Password) {
            EXPECT_TRUE(PasswordOpens(password, layout->protectionValue));
        }
        if (c.mode == ProtectionMode::KeyNumber) {
            // A kept key number is the one "keyed" was written with.
            EXPECT_EQ(layout->protectionValue, 4711);
        }
        // This is the index of "locked" among the inputs, or inputs.size() when it is absent.
        const int fromLocked =
            int(std::find(c.inputs.begin(), c.inputs.end(), locked) - c.inputs.begin());
        // In these cases every input before "locked" holds one recording, so locked's first
        // recording is catalog recording fromLocked+1. For example, {single, locked} gives
        // recording 2.
        if (fromLocked < int(c.inputs.size()) && fromLocked <= 1) {
            // locked's first recording follows the one recording of the input before it.
            const auto copy = ContentsOf(command.output, fromLocked + 1, password);
            ASSERT_EQ(copy.frames.size(), original.frames.size());
            for (size_t i = 0; i < copy.frames.size(); ++i)
                EXPECT_TRUE(copy.frames[i] == original.frames[i]) << "frame " << i;
        }
    }
}

// Every refused catalog or extract must leave the folder's names as they were before: no output
// and nothing left behind.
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
        {{single}, {"2=Two"}, {}, "--title names recording 2, but the catalog holds 1"},
        {{single}, {"0=Two"}, {}, "--title K=TEXT counts recordings from 1"},
        {{single}, {"one=Two"}, {}, "--title needs K=TEXT"},
        {std::vector<std::string>(17, locked), {}, {"old"}, "at most 50 recordings"},
        {std::vector<std::string>(51, single), {}, {}, "at most 50 recordings"},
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
    // Extract refusals on "locked": a wrong password, recording 4 beyond its three, and recording
    // 0.
    for (const auto& [recording, password, reason] :
         {std::tuple{1, std::optional<std::string>("bad"), "wrong password"},
          std::tuple{4, std::optional<std::string>("old"), "recording 4 does not exist"},
          std::tuple{0, std::optional<std::string>("old"), "counts recordings from 1"}}) {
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
