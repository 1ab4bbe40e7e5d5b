#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "tests/tools/folders.h"
#include "tools/recpack/outputfile.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

using test::ContentOf;
using test::NamesIn;

class OutputFileTest : public test::FolderTest {
protected:
    const std::vector<uint8_t> bytes_ = std::vector<uint8_t>(5000, 0x5A);
};

// Makes writes past a size fail with EFBIG (instead of sending SIGXFSZ) while it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    void (*handler_)(int);
    rlimit previous_{};
};

TEST_F(OutputFileTest, WritesAnExecutableFileWholeAndReplacesAnEarlierOne) {
    const fs::path target = folder_ / "player";
    std::ofstream(target) << "earlier, longer content that must not survive at the end";
    chmod(target.c_str(), 0600);
    std::ostringstream err;
    ASSERT_TRUE(WriteFileWhole(target, bytes_, 0755, err)) << err.str();
    EXPECT_EQ(ContentOf(target), std::string(bytes_.begin(), bytes_.end()));
    struct stat s {};
    ASSERT_EQ(stat(target.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0755u);
    EXPECT_EQ(NamesIn(folder_), std::vector<std::string>{"player"}) << "no temporary file is left";
}

// Failures before the temporary file exists, while writing it, and when renaming it: each
// leaves the target as it was and no temporary file.
TEST_F(OutputFileTest, AFailedWriteLeavesNoFileAndTheTargetAsItWas) {
    fs::create_directory(folder_ / "folder");
    std::ofstream(folder_ / "folder" / "inside") << "kept";
    std::ofstream(folder_ / "earlier") << "earlier";
    const struct {
        const char* what;
        fs::path target;
        std::vector<std::string> namesAfter;  // of the temporary folder
        bool fileSizeLimit;                   // writes past 1000 bytes fail
    } cases[] = {
        {"missing folder", folder_ / "missing" / "player", {"earlier", "folder"}, false},
        {"target is a folder", folder_ / "folder", {"earlier", "folder"}, false},
        {"write fails midway", folder_ / "earlier", {"earlier", "folder"}, true},
        {"write fails midway, no earlier file", folder_ / "new", {"earlier", "folder"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream err;
        std::optional<FileSizeLimit> limit;
        if (c.fileSizeLimit) limit.emplace(1000);
        const bool written = WriteFileWhole(c.target, bytes_, 0755, err);
        limit.reset();
        EXPECT_FALSE(written);
        EXPECT_NE(err.str().find(c.target.native()), std::string::npos) << err.str();
        EXPECT_EQ(NamesIn(folder_), c.namesAfter);
        EXPECT_EQ(ContentOf(folder_ / "earlier"), "earlier");
        EXPECT_EQ(NamesIn(folder_ / "folder"), std::vector<std::string>{"inside"});
    }
}

}  // namespace
}  // namespace recplay
