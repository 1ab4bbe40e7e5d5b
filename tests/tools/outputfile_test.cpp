#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "tests/tools/folders.h"
#include "tools/recpack/outputfile.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

using test::ContentOf;
using test::FileSizeLimit;
using test::NamesIn;

class OutputFileTest : public test::FolderTest {
protected:
    const std::vector<uint8_t> bytes_ = std::vector<uint8_t>(5000, 0x5A);
};

// The two ways to write an output: whole from memory, and through a temporary file that is
// written by name and then put in place.
using Writer =
    std::function<bool(const fs::path&, std::span<const uint8_t>, OutputKind, std::ostream&)>;
const std::pair<const char*, Writer> kWriters[] = {
    {"WriteFileWhole", [](const fs::path& path, std::span<const uint8_t> bytes, OutputKind kind,
                          std::ostream& err) { return WriteFileWhole(path, bytes, kind, err); }},
    {"TemporaryOutput",
     [](const fs::path& path, std::span<const uint8_t> bytes, OutputKind kind, std::ostream& err) {
         TemporaryOutput out;
         if (!out.Create(path, kind, err)) return false;
         std::ofstream(out.Name(), std::ios::binary)
             .write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
         return out.Commit(err);
     }},
};

// Sets the process's umask while it lives.
class Umask {
public:
    explicit Umask(mode_t mask) : previous_(umask(mask)) {}
    ~Umask() { umask(previous_); }

private:
    mode_t previous_;
};

mode_t ModeOf(const fs::path& path) {
    struct stat s {};
    EXPECT_EQ(stat(path.c_str(), &s), 0) << path;
    return s.st_mode & 07777;
}

// A new output gets the permissions any new file of its kind gets under the umask; an output
// that replaces a file keeps that file's permissions (not its set-id bits).
TEST_F(OutputFileTest, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirMode) {
    const struct {
        const char* what;
        OutputKind kind;
        mode_t umask;
        std::optional<mode_t> earlier;  // the mode of a file already there
        mode_t expected;
    } cases[] = {
        {"new program", OutputKind::Program, 022, std::nullopt, 0755},
        {"new program, private umask", OutputKind::Program, 077, std::nullopt, 0700},
        {"new data", OutputKind::Data, 022, std::nullopt, 0644},
        {"new data, group umask", OutputKind::Data, 027, std::nullopt, 0640},
        {"data over a private file", OutputKind::Data, 022, 0600, 0600},
        {"program over a private file", OutputKind::Program, 022, 0700, 0700},
        {"program over a data file", OutputKind::Program, 022, 0640, 0640},
        {"over a set-id file", OutputKind::Program, 022, 06755, 0755},
    };
    for (const auto& [writer, write] : kWriters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(writer) + ": " + c.what);
            const fs::path target = folder_ / "out";
            fs::remove(target);
            if (c.earlier) {
                std::ofstream(target) << "earlier, longer content that must not survive at the end";
                ASSERT_EQ(chmod(target.c_str(), *c.earlier), 0);
            }
            std::ostringstream err;
            const Umask mask(c.umask);
            ASSERT_TRUE(write(target, bytes_, c.kind, err)) << err.str();
            EXPECT_EQ(ContentOf(target), std::string(bytes_.begin(), bytes_.end()));
            EXPECT_EQ(ModeOf(target), c.expected);
            EXPECT_EQ(NamesIn(folder_), std::vector<std::string>{"out"})
                << "no temporary file is left";
        }
    }
}

// Failures before the temporary file exists, while writing it, and when renaming it: each
// leaves the target as it was and no temporary file, and names the target, never the
// temporary file.
TEST_F(OutputFileTest, AFailedWriteLeavesNoFileAndTheTargetAsItWas) {
    fs::create_directory(folder_ / "folder");
    std::ofstream(folder_ / "folder" / "inside") << "kept";
    std::ofstream(folder_ / "earlier") << "earlier";
    const struct {
        const char* what;
        fs::path target;
        std::vector<std::string> namesAfter;  // of the temporary folder
        bool fileSizeLimit;  // writes past 1000 bytes fail (WriteFileWhole's own writing)
    } cases[] = {
        {"missing folder", folder_ / "missing" / "player", {"earlier", "folder"}, false},
        {"target is a folder", folder_ / "folder", {"earlier", "folder"}, false},
        {"name longer than a folder takes",
         folder_ / std::string(256, 'n'),
         {"earlier", "folder"},
         false},
        {"write fails midway", folder_ / "earlier", {"earlier", "folder"}, true},
        {"write fails midway, no earlier file", folder_ / "new", {"earlier", "folder"}, true},
    };
    for (const auto& [writer, write] : kWriters) {
        for (const auto& c : cases) {
            if (c.fileSizeLimit && writer != kWriters[0].first) continue;
            SCOPED_TRACE(std::string(writer) + ": " + c.what);
            std::ostringstream err;
            std::optional<FileSizeLimit> limit;
            if (c.fileSizeLimit) limit.emplace(1000);
            const bool written = write(c.target, bytes_, OutputKind::Program, err);
            limit.reset();
            EXPECT_FALSE(written);
            EXPECT_NE(err.str().find(c.target.native()), std::string::npos) << err.str();
            EXPECT_EQ(err.str().find(".rp-"), std::string::npos) << err.str();
            EXPECT_EQ(NamesIn(folder_), c.namesAfter);
            EXPECT_EQ(ContentOf(folder_ / "earlier"), "earlier");
            EXPECT_EQ(NamesIn(folder_ / "folder"), std::vector<std::string>{"inside"});
        }
    }
}

// Names up to the longest a folder takes (255 bytes) are written: the temporary file's short
// name does not grow with the target's.
TEST_F(OutputFileTest, NamesAsLongAsTheFolderTakesAreWritten) {
    for (const auto& [writer, write] : kWriters) {
        for (const size_t length : {248u, 255u}) {
            SCOPED_TRACE(std::string(writer) + ": " + std::to_string(length));
            const std::string name(length, 'n');
            std::ostringstream err;
            ASSERT_TRUE(write(folder_ / name, bytes_, OutputKind::Data, err)) << err.str();
            EXPECT_EQ(NamesIn(folder_), std::vector<std::string>{name});
            fs::remove(folder_ / name);
        }
    }
}

// An output is refused when it is one of the inputs under any of its names; another file, or
// one not there yet, is not.
TEST_F(OutputFileTest, AnOutputThatIsAnInputIsRefused) {
    const fs::path input = folder_ / "input";
    std::ofstream(input) << "input";
    std::ofstream(folder_ / "other") << "other";
    fs::create_directory(folder_ / "sub");
    fs::create_hard_link(input, folder_ / "hard");
    fs::create_symlink(input, folder_ / "soft");
    fs::create_symlink("soft", folder_ / "softer");
    const struct {
        const char* what;
        fs::path output;
        bool refused;
    } cases[] = {
        {"the same name", input, true},
        {"another spelling", folder_ / "sub" / ".." / "input", true},
        {"a hard link", folder_ / "hard", true},
        {"a symbolic link", folder_ / "soft", true},
        {"a link to a link", folder_ / "softer", true},
        {"another file", folder_ / "other", false},
        {"a new file", folder_ / "new", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ostringstream err;
        EXPECT_EQ(
            OutputIsNotAnInput(c.output, {(folder_ / "missing").string(), input.string()}, err),
            !c.refused);
        if (c.refused) {
            EXPECT_NE(err.str().find("is the input"), std::string::npos) << err.str();
        }
        // A symbolic link given as the input is followed as well.
        EXPECT_EQ(OutputIsNotAnInput(c.output, {(folder_ / "soft").string()}, err), !c.refused);
    }
}

TEST(PlayerFileName, ReplacesTheInputsExtensionBesideIt) {
    const struct {
        const char* input;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"talk.mp4", "", "talk.recplay"},
        {"/videos/talk.final.mkv", "", "/videos/talk.final.recplay"},
        {"screen", "", "screen.recplay"},
        {"dir.d/screen", "", "dir.d/screen.recplay"},
        {".hidden", "", ".hidden.recplay"},
        {"course.recplay", "-2", "course-2.recplay"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayerFileNameFor(c.input, c.suffix), c.expected);
}

}  // namespace
}  // namespace recplay
