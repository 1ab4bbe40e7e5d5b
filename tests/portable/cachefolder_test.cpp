// The cache folder of portable runtimes: where it is, when it counts as the user's own, and
// which runtime folders --clean-cache removes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "portable/cachefolder.h"

namespace recplay::portable {
namespace {

// The cases pin down the order of CacheFolderCandidates. An absolute XDG_CACHE_HOME comes first. A
// relative XDG_CACHE_HOME or TMPDIR is passed over, so HOME/.cache or /tmp is used in its place.
// An empty HOME gives no home candidate. In every case the list ends with a temporary folder named
// after the user id, so 1000 gives recplay-1000.
TEST(CacheFolder, CandidatesFollowTheXdgRulesThenAPrivateTemporaryFolder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{{"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/home/a"}, {"TMPDIR", "/t"}},
         {"/x/cache/recplay", "/t/recplay-1000"}},
        {{{"XDG_CACHE_HOME", "relative"}, {"HOME", "/home/a"}}, {"/home/a/.cache/recplay", "/tmp/recplay-1000"}},
        {{{"HOME", "/home/a"}, {"TMPDIR", "not/absolute"}}, {"/home/a/.cache/recplay", "/tmp/recplay-1000"}},
        {{{"HOME", ""}}, {"/tmp/recplay-1000"}},
        {{}, {"/tmp/recplay-1000"}},
    };
    for (const Case& c : cases) {
        // The environment is passed in as a lookup function, so each case sees only its own
        // variables. A name missing from the map reads as null (unset), which is not the same as
        // an empty value.
        const auto env = [&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(CacheFolderCandidates(env, 1000), c.expected);
    }
}

// Each test gets a fresh folder made by mkdtemp under /tmp, and TearDown removes it whole with
// RemoveTree.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/cachefolder-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        root_ = name;
    }
    void TearDown() override { RemoveTree(root_); }
    // Folder makes a child folder with the asked mode. The chmod after mkdir is needed because the
    // process umask trims mkdir's mode, so 0777 or 01777 would otherwise not come out as asked.
    std::string Folder(const std::string& name, mode_t mode) {
        const std::string path = root_ + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), mode), 0) << path;
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    std::string root_;
};

TEST_F(Folders, OnlyARealFolderOfTheUserThatNoOneElseMayWriteInIsPrivate) {
    const uid_t me = geteuid();
    EXPECT_EQ(CheckPrivateFolder(Folder("private", 0700), me), FolderState::Private);
    // Read and search bits for others do not matter: only a write bit for group or others makes a
    // folder unfit.
    EXPECT_EQ(CheckPrivateFolder(Folder("readable", 0755), me), FolderState::Private);
    EXPECT_EQ(CheckPrivateFolder(Folder("group", 0770), me), FolderState::WritableByOthers);
    EXPECT_EQ(CheckPrivateFolder(Folder("everyone", 0777), me), FolderState::WritableByOthers);
    // The sticky bit does not help: a folder in which anyone may create entries is still refused.
    EXPECT_EQ(CheckPrivateFolder(Folder("sticky", 01777), me), FolderState::WritableByOthers);
    EXPECT_EQ(CheckPrivateFolder(root_ + "/missing", me), FolderState::Missing);
    std::ofstream(root_ + "/file") << "x";
    EXPECT_EQ(CheckPrivateFolder(root_ + "/file", me), FolderState::NotAFolder);
    // A symbolic link to a private folder counts as NotAFolder, so the check has to look at the
    // link itself and not follow it.
    ASSERT_EQ(symlink((root_ + "/private").c_str(), (root_ + "/link").c_str()), 0);
    EXPECT_EQ(CheckPrivateFolder(root_ + "/link", me), FolderState::NotAFolder);
    // Asking with me + 1 makes the real owner count as someone else, which gives OwnedByOther.
    EXPECT_EQ(CheckPrivateFolder(root_ + "/private", me + 1), FolderState::OwnedByOther);
}

TEST_F(Folders, PreparingMakesMissingFoldersPrivateAndSaysWhyOthersCannotServe) {
    // Two missing levels below the root are made (home/.cache and then recplay). The mode check on
    // .cache shows that the parents made along the way are 0700 too, not only the last folder.
    const PreparedFolder made = PrepareCacheFolder(root_ + "/home/.cache/recplay", geteuid());
    EXPECT_EQ(made.kind, PreparedFolder::Ready) << made.message;
    struct stat st {};
    ASSERT_EQ(stat((root_ + "/home/.cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::ofstream(root_ + "/file") << "x";
    // A regular file in the middle of the path means the folder cannot be made at all: the result
    // is Unusable, and the message names the full path that was asked for.
    const PreparedFolder underFile = PrepareCacheFolder(root_ + "/file/recplay", geteuid());
    EXPECT_EQ(underFile.kind, PreparedFolder::Unusable);
    EXPECT_NE(underFile.message.find(root_ + "/file/recplay"), std::string::npos) << underFile.message;

    // Refused differs from Unusable: the folder exists but must not be used, because others may
    // write in it or another user owns it.
    const PreparedFolder open = PrepareCacheFolder(Folder("open", 0777), geteuid());
    EXPECT_EQ(open.kind, PreparedFolder::Refused);
    const PreparedFolder foreign = PrepareCacheFolder(Folder("foreign", 0700), geteuid() + 1);
    EXPECT_EQ(foreign.kind, PreparedFolder::Refused);
    EXPECT_NE(foreign.message.find("owned by another user"), std::string::npos) << foreign.message;
}

// Each kind of entry is set up once: a runtime folder locked as in use, an unlocked one with
// content, a leftover .unpacking folder, a folder with another name, and a plain file whose name
// looks like a runtime.
TEST_F(Folders, CleaningRemovesUnusedRuntimesAndHalfUnpackingsOnly) {
    const std::string inUse = Folder("runtime-aaaa", 0700);
    Folder("runtime-bbbb", 0700);
    std::ofstream(root_ + "/runtime-bbbb/file") << "x";
    Folder(".unpacking-cccc-123456", 0700);
    Folder("fontconfig", 0700);
    std::ofstream(root_ + "/runtime-not-a-folder") << "x";
    // The returned descriptor holds the lock, so it has to stay open across the clean and is
    // closed only afterwards.
    const int lock = LockRuntimeFolder(inUse);
    ASSERT_GE(lock, 0);

    // A cache folder that does not exist adds no problem, as the empty problems list below shows.
    const CleanReport report = RemoveUnusedRuntimes({root_, root_ + "/missing"}, geteuid());
    close(lock);
    EXPECT_EQ(report.inUse, std::vector<std::string>{inUse});
    std::vector<std::string> removed = report.removed;
    // The order of removal is not fixed, so the list is sorted before it is compared.
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{root_ + "/.unpacking-cccc-123456", root_ + "/runtime-bbbb"}));
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(CheckPrivateFolder(inUse, geteuid()), FolderState::Private);
    EXPECT_EQ(CheckPrivateFolder(root_ + "/runtime-bbbb", geteuid()), FolderState::Missing);
    // Folders with other names are kept, and so is a plain file named like a runtime.
    EXPECT_EQ(CheckPrivateFolder(root_ + "/fontconfig", geteuid()), FolderState::Private);
    EXPECT_EQ(access((root_ + "/runtime-not-a-folder").c_str(), F_OK), 0);

    // A cache folder that is not the user's alone is left as it is, and said so.
    chmod(root_.c_str(), 0777);
    // The mode is put back before any ASSERT, so a failing assert cannot return early and leave
    // the root open to everyone.
    const CleanReport refused = RemoveUnusedRuntimes({root_}, geteuid());
    chmod(root_.c_str(), 0700);
    ASSERT_EQ(refused.problems.size(), 1u);
    EXPECT_TRUE(refused.removed.empty());
}

}  // namespace
}  // namespace recplay::portable
