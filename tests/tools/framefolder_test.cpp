/*
 * Tests the recognition and preparation of frame picture folders. IsFramePictureName takes only
 * "frame-", six or more digits and ".png" in lower case. PrepareFrameFolder refuses a folder
 * holding such pictures unless forced; forced, it removes those files and leaves everything else,
 * including a folder with a frame picture's name. A missing folder is accepted without being made,
 * and a file is refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/tools/folders.h"
#include "tools/recpack/framefolder.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

// Writes a one-character file, so the path exists as a regular file.
void Touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

TEST(FrameFolder, KnowsTheNamesOfFramePictures) {
    const struct {
        const char* name;
        bool frame;
    } cases[] = {
        {"frame-000000.png", true},   {"frame-123456.png", true},      {"frame-1234567.png", true},
        {"frame-00001.png", false},   {"frame-00000a.png", false},     {"frame-000001.PNG", false},
        {"xframe-000001.png", false}, {"frame-000001.png.bak", false}, {"frame-.png", false},
        {"frame--00001.png", false},
    };
    // The cases show that five digits, a letter, an upper-case extension, a prefix, a suffix, no
    // digits or a second dash each make a name that is not a frame picture.
    for (const auto& c : cases) EXPECT_EQ(IsFramePictureName(c.name), c.frame) << c.name;
}

// A folder with the pictures of an earlier export among files that are not frame pictures.
class FrameFolderTest : public test::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // The tests work in a "frames" subfolder, so the fixture's own temporary folder is not the
        // one being prepared.
        folder_ /= "frames";
        fs::create_directory(folder_);
        for (const char* name : {"frame-000000.png", "frame-000001.png", "frame-000002.png"})
            Touch(folder_ / name);
        for (const char* name : kOthers) Touch(folder_ / name);
        // A folder with a frame picture's name, holding a file, must not be counted or removed.
        // The count is 3, not 4.
        fs::create_directory(folder_ / "frame-000003.png");  // a folder, not a picture
        Touch(folder_ / "frame-000003.png" / "inside");
    }
    // Names that look close to frame pictures but are not; they must survive a forced preparation.
    static constexpr const char* kOthers[] = {"notes.txt", "frame-1.png", "frame-000001.png.bak"};
};

TEST_F(FrameFolderTest, RefusesEarlierFramePicturesWithoutForce) {
    const std::vector<std::string> before = test::NamesIn(folder_);
    std::ostringstream err;
    EXPECT_FALSE(PrepareFrameFolder(folder_, false, err));
    EXPECT_NE(err.str().find("already holds 3 frame pictures"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("--force"), std::string::npos) << err.str();
    // A refusal leaves the folder as it was.
    EXPECT_EQ(test::NamesIn(folder_), before);
}

TEST_F(FrameFolderTest, ForceRemovesTheFramePicturesAndNothingElse) {
    std::ostringstream err;
    EXPECT_TRUE(PrepareFrameFolder(folder_, true, err)) << err.str();
    // The three frame pictures are gone, and the four other names remain.
    EXPECT_EQ(test::NamesIn(folder_),
              (std::vector<std::string>{"frame-000001.png.bak", "frame-000003.png", "frame-1.png",
                                        "notes.txt"}));
    EXPECT_TRUE(fs::exists(folder_ / "frame-000003.png" / "inside"));
    // Nothing left to refuse.
    EXPECT_TRUE(PrepareFrameFolder(folder_, false, err)) << err.str();
}

TEST_F(FrameFolderTest, TakesAMissingFolderAndRefusesAFile) {
    std::ostringstream err;
    EXPECT_TRUE(PrepareFrameFolder(folder_ / "new", false, err)) << err.str();
    // Accepting a missing folder must not create it.
    EXPECT_FALSE(fs::exists(folder_ / "new")) << "the export makes the folder, not this";
    EXPECT_FALSE(PrepareFrameFolder(folder_ / "notes.txt", true, err));
    EXPECT_NE(err.str().find("not a folder"), std::string::npos) << err.str();
    EXPECT_TRUE(fs::exists(folder_ / "notes.txt"));
}

}  // namespace
}  // namespace recplay
