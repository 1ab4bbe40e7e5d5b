#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/recpack/outputfile.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temporary_.isValid());
        folder_ = temporary_.path().toStdString();
    }
    QTemporaryDir temporary_;
    fs::path folder_;
    const std::vector<uint8_t> bytes_ = std::vector<uint8_t>(5000, 0x5A);
};

TEST_F(OutputFileTest, WritesAnExecutableFileWholeAndReplacesAnEarlierOne) {
    const fs::path target = folder_ / "player";
    std::ofstream(target) << "earlier, longer content that must not survive at the end";
    chmod(target.c_str(), 0600);
    std::ostringstream err;
    ASSERT_TRUE(WriteFileWhole(target, bytes_, 0755, err)) << err.str();
    EXPECT_EQ(Content(target), std::string(bytes_.begin(), bytes_.end()));
    struct stat s {};
    ASSERT_EQ(stat(target.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0755u);
    EXPECT_EQ(Names(folder_), std::vector<std::string>{"player"}) << "no temporary file is left";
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
        bool written;
        if (c.fileSizeLimit) {
            // A file size limit makes write() fail with EFBIG instead of sending SIGXFSZ.
            const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit previous{};
            getrlimit(RLIMIT_FSIZE, &previous);
            rlimit small = previous;
            small.rlim_cur = 1000;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            written = WriteFileWhole(c.target, bytes_, 0755, err);
            setrlimit(RLIMIT_FSIZE, &previous);
            std::signal(SIGXFSZ, previousHandler);
        } else {
            written = WriteFileWhole(c.target, bytes_, 0755, err);
        }
        EXPECT_FALSE(written);
        EXPECT_NE(err.str().find(c.target.native()), std::string::npos) << err.str();
        EXPECT_EQ(Names(folder_), c.namesAfter);
        EXPECT_EQ(Content(folder_ / "earlier"), "earlier");
        EXPECT_EQ(Names(folder_ / "folder"), std::vector<std::string>{"inside"});
    }
}

}  // namespace
}  // namespace recplay
