// Unpacking a portable player file's runtime into a cache folder: once, whole, private, safe
// with several starts at once, and never when the runtime is damaged.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "portable/cachefolder.h"
#include "portable/runtimekit.h"
#include "portable/runtimeunpack.h"

namespace recplay::portable {
namespace {

// Each test gets an empty cache folder from mkdtemp and a fresh player file from runtimekit.
class RuntimeUnpack : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/runtimeunpack-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        cache_ = name;
        file_ = test::TestPlayerFile();
    }
    void TearDown() override { RemoveTree(cache_); }

    // Locates the runtime in the file and lets PrepareRuntime unpack it into cache_ for the
    // current user.
    RuntimeOutcome Prepare(std::vector<uint8_t>& file) {
        MemorySource source(file);
        auto trailer = LocateRuntime(source);
        EXPECT_TRUE(trailer);
        return PrepareRuntime(cache_, source, *trailer, geteuid());
    }

    // Lists the cache folder's names without . and .., sorted so that counts and the first name
    // are stable. A folder that cannot be opened gives an empty list.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        DIR* dir = opendir(cache_.c_str());
        while (const dirent* e = dir ? readdir(dir) : nullptr)
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
        if (dir) closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    // lstat does not follow links. The 07777 mask keeps the setuid, setgid and sticky bits, so
    // 01777 cannot pass as 0777.
    static mode_t ModeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    std::string cache_;
    std::vector<uint8_t> file_;
};

TEST_F(RuntimeUnpack, UnpacksOnceIntoAPrivateFolderThatStaysLockedWhileInUse) {
    const RuntimeOutcome first = Prepare(file_);
    ASSERT_EQ(first.kind, RuntimeOutcome::Ready) << first.message;
    EXPECT_TRUE(first.unpacked);
    ASSERT_EQ(Entries().size(), 1u) << "nothing but the runtime folder is left";
    EXPECT_EQ(first.folder, cache_ + "/" + Entries()[0]);
    // The folder name is runtime- followed by exactly 32 characters.
    EXPECT_EQ(Entries()[0].size(), std::string("runtime-").size() + 32);
    EXPECT_EQ(ModeOf(first.folder), 0700u);
    // Files flagged executable come out 0755, and the others 0644.
    EXPECT_EQ(ModeOf(first.folder + "/bin/recplay"), 0755u);
    EXPECT_EQ(ModeOf(first.folder + "/lib/empty"), 0644u);
    std::ifstream data(first.folder + "/lib/deeper/data", std::ios::binary | std::ios::ate);
    EXPECT_EQ(data.tellg(), 300000);

    // The lock is held: no one may remove the folder meanwhile.
    const int other = open(first.folder.c_str(), O_RDONLY | O_DIRECTORY);
    // flock on a second, separate open of the folder conflicts with the lock held through lockFd.
    // LOCK_NB makes it fail at once instead of waiting.
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(first.lockFd);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);

    // The second start finds the complete folder, unpacks nothing and returns the same path.
    const RuntimeOutcome again = Prepare(file_);
    ASSERT_EQ(again.kind, RuntimeOutcome::Ready);
    EXPECT_FALSE(again.unpacked);
    EXPECT_EQ(again.folder, first.folder);
    close(again.lockFd);
}

// Six threads each run Prepare on their own copy of the file. All must end Ready on one folder,
// and no second or partly unpacked folder may remain.
TEST_F(RuntimeUnpack, SeveralStartsAtOnceShareOneFolder) {
    std::vector<RuntimeOutcome> outcomes(6);
    std::vector<std::thread> starts;
    for (RuntimeOutcome& outcome : outcomes)
        starts.emplace_back([&] {
            std::vector<uint8_t> copy = file_;
            outcome = Prepare(copy);
        });
    for (std::thread& t : starts) t.join();
    for (const RuntimeOutcome& o : outcomes) {
        ASSERT_EQ(o.kind, RuntimeOutcome::Ready) << o.message;
        EXPECT_EQ(o.folder, outcomes[0].folder);
        close(o.lockFd);
    }
    EXPECT_EQ(Entries().size(), 1u) << "no half-unpacked folder is left";
    EXPECT_EQ(ModeOf(outcomes[0].folder + "/bin/recplay"), 0755u);
}

TEST_F(RuntimeUnpack, ADamagedRuntimeLeavesNothing) {
    const size_t trailer = test::TestImage().size() - kTrailerSize;
    // trailer + 33 lies inside the runtime trailer, and trailer / 2 inside the compressed data.
    // Either way the outcome is Damaged, no lock is returned and the cache stays empty.
    for (size_t at : {trailer + 33, trailer / 2}) {
        std::vector<uint8_t> damaged = file_;
        damaged[at] ^= 1;
        const RuntimeOutcome outcome = Prepare(damaged);
        EXPECT_EQ(outcome.kind, RuntimeOutcome::Damaged) << "byte " << at;
        EXPECT_EQ(outcome.lockFd, -1);
        EXPECT_TRUE(Entries().empty()) << "byte " << at << " left " << Entries().front();
    }
}

TEST_F(RuntimeUnpack, ARuntimeFolderOthersMayWriteInIsRefusedAndAnIncompleteOneMadeAnew) {
    const RuntimeOutcome first = Prepare(file_);
    ASSERT_EQ(first.kind, RuntimeOutcome::Ready);
    close(first.lockFd);

    // Opening the finished runtime folder to writing by others makes the next start refuse it and
    // say why.
    ASSERT_EQ(chmod(first.folder.c_str(), 0777), 0);
    const RuntimeOutcome refused = Prepare(file_);
    EXPECT_EQ(refused.kind, RuntimeOutcome::Refused);
    EXPECT_NE(refused.message.find("written by other users"), std::string::npos) << refused.message;

    ASSERT_EQ(chmod(first.folder.c_str(), 0700), 0);
    // Removing one file leaves the folder incomplete, so the next start unpacks it anew.
    ASSERT_EQ(unlink((first.folder + "/bin/recplay").c_str()), 0);
    // A killed start whose process id this one has again left its folders aside, not empty:
    // the incomplete folder is put aside under another name all the same.
    const std::string leftover = cache_ + "/.removing-" + std::to_string(getpid());
    for (const std::string& suffix : {"-incomplete", "-0", "-1", "-2", "-3", "-4", "-5", "-6", "-7"}) {
        ASSERT_EQ(mkdir((leftover + suffix).c_str(), 0700), 0);
        std::ofstream(leftover + suffix + "/file") << "x";
    }
    const RuntimeOutcome renewed = Prepare(file_);
    ASSERT_EQ(renewed.kind, RuntimeOutcome::Ready) << renewed.message;
    EXPECT_TRUE(renewed.unpacked);
    EXPECT_EQ(ModeOf(renewed.folder + "/bin/recplay"), 0755u);
    // Ten entries are the new runtime folder plus the nine leftovers made above. So the incomplete
    // folder that was put aside is gone, and the leftovers are not cleared by this start.
    EXPECT_EQ(Entries().size(), 10u) << "the runtime and the leftovers";
    close(renewed.lockFd);
}

}  // namespace
}  // namespace recplay::portable
