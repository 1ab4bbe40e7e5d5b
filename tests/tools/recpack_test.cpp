// Runs of the real recpack program: exit statuses, what goes to stdout and to stderr, and
// the files it leaves.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <map>

#include <csignal>
#include <cstring>
#include <random>
#include <thread>
#include <tuple>

#include "media/videoinput.h"
#include "tests/media/mediafixtures.h"
#include "tests/portable/runtimekit.h"
#include "tests/tools/folders.h"
#include "tools/recpack/framefolder.h"
#include "writer/demo.h"
#include "writer/playerfilewriter.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs recpack (or the copy of it at program) with these words in folder and waits for it.
Outcome Recpack(const std::vector<std::string>& words, const fs::path& folder,
                const fs::path& program = RECPACK_PROGRAM) {
    QStringList arguments;
    for (const std::string& w : words) arguments << QString::fromStdString(w);
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder.native()));
    process.start(QString::fromStdString(program.native()), arguments);
    Outcome run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "recpack did not end normally";
        return run;
    }
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Runs recpack in folder with its standard error on a terminal of its own (a pseudo-terminal)
// and gives what it wrote there; status as Recpack's, kNoTerminal when the system has none.
constexpr int kNoTerminal = -2;
Outcome RecpackOnTerminal(const std::vector<std::string>& words, const fs::path& folder) {
    std::vector<std::string> all = {RECPACK_PROGRAM};
    all.insert(all.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string where = folder.native();
    Outcome run;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        run.status = kNoTerminal;
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        if (chdir(where.c_str()) == 0 && dup2(slave, STDERR_FILENO) >= 0)
            execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) run.err.append(buffer, n);
    close(master);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        ADD_FAILURE() << "recpack did not end normally";
        return run;
    }
    run.status = WEXITSTATUS(status);
    return run;
}

void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Waits (at most 30 s) until the process catches the signal, as /proc tells.
bool WaitUntilCatching(pid_t pid, int signal) {
    for (int i = 0; i < 3000; ++i) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("SigCgt:") &&
                (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

using test::ContentOf;
using test::NamesIn;

class RecpackTest : public test::FolderTest {
protected:
    void SetUp() override {
        FolderTest::SetUp();
        // Any bytes stand in for the player program.
        std::ofstream(folder_ / "program") << std::string(3000, 'P');
        // recpack inherits it: new files are 0755 or 0644.
        previousUmask_ = umask(022);
    }
    void TearDown() override { umask(previousUmask_); }

    // A small player file of one recording of the desktop demo.
    void WriteDemo(const fs::path& path, int width = 64, int height = 48) {
        DemoOptions o;
        o.width = width;
        o.height = height;
        o.seconds = 1;
        o.framesPerSecond = 4;
        WriteBytes(path, MakeDemoPlayerFile(std::vector<uint8_t>(100, 0x90), o));
    }

    // A copy of recpack laid out as in a build tree, at tools/recpack/recpack, with a small
    // portable program image at the top (recplay-portable), where --portable finds it; the
    // path of the copy.
    fs::path RecpackWithPortableImage() {
        const fs::path copy = folder_ / "tools" / "recpack" / "recpack";
        fs::create_directories(copy.parent_path());
        fs::copy_file(RECPACK_PROGRAM, copy);
        portableImage_ = portable::test::TestImage();
        EXPECT_FALSE(portableImage_.empty());
        WriteBytes(folder_ / "recplay-portable", portableImage_);
        return copy;
    }

    std::vector<uint8_t> portableImage_;

    mode_t previousUmask_ = 0;
};

// The last line a program wrote on a terminal (which ends lines with CR LF).
std::string LastLine(const std::string& written) {
    std::string text = written;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.substr(text.find_last_of("\r\n") + 1);
}

TEST_F(RecpackTest, HelpGoesToStdoutAndUsageErrorsToStderrWithStatus2) {
    const struct {
        std::vector<std::string> words;
        int status;
        const char* text;  // a part of stdout (status 0) or of stderr (status 2)
    } cases[] = {
        {{"--help"}, 0, "recpack demo --player PROGRAM"},
        {{"-h"}, 0, "recpack frames FILE"},
        {{"frames", "--help"}, 0, "--force"},
        {{"demo", "-h"}, 0, "--scene desktop|heavy"},
        {{"info", "a", "--help"}, 0, "recpack info FILE"},
        {{}, 2, "no subcommand given"},
        {{"bogus"}, 2, "unknown subcommand 'bogus'"},
        {{"frames", "F", "--out", "--password", "X", "junk"},
         2,
         "recpack frames: --out needs a value, not the option '--password'"},
        {{"frames", "F", "--out", "d", "junk"}, 2, "unexpected word 'junk'"},
        {{"frames", "F", "--out", "d", "--from", "1", "--from", "2"}, 2, "--from is given twice"},
        {{"frames", "F", "--out", "d", "--to", "last"}, 2, "--to needs a whole number"},
        {{"info"}, 2, "FILE is missing"},
        {{"info", "a", "b"}, 2, "unexpected word 'b'"},
        {{"export", "F"}, 2, "-o is missing"},
        {{"frames", "F", "--out", "d", "--recording", "0"}, 2, "--recording counts from 1"},
        {{"export", "F", "-o", "x.mkv", "--recording", "0"}, 2, "--recording counts from 1"},
        {{"extract", "F", "--recording", "-1"}, 2, "--recording counts from 1"},
        {{"demo", "--player", "program", "-o", "x", "--colour", "red"},
         2,
         "unknown option --colour"},
        {{"build", "--help"}, 0, "--coding lossless|rgb565|jpeg[:QUALITY]|auto"},
        {{"build", "-o", "x"}, 2, "INPUT is missing"},
        {{"build", "in.mkv", "-o", "x", "--fps", "ten"}, 2, "--fps needs a whole number"},
        // The program in front: --player's or the portable one, never both; demo needs one.
        {{"demo", "-o", "x"}, 2, "give the program with --player PROGRAM, or --portable"},
        {{"demo", "--portable", "--player", "program"}, 2, "--portable and --player cannot both"},
        {{"build", "in.mkv", "--player", "program", "--portable"}, 2, "--portable and --player cannot both"},
        {{"catalog", "-o", "x", "a", "--portable", "--player", "program"}, 2, "--portable and --player cannot both"},
        {{"extract", "F", "--recording", "1", "--portable", "--player", "program"}, 2, "--portable and --player cannot both"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(no words)" : c.words.front() + " " + c.text);
        const Outcome run = Recpack(c.words, folder_);
        EXPECT_EQ(run.status, c.status);
        const std::string& shown = c.status == 0 ? run.out : run.err;
        EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
        EXPECT_NE(shown.find("usage:"), std::string::npos) << shown;
        EXPECT_EQ(c.status == 0 ? run.err : run.out, "");
        // A subcommand shows its own usage only; without a known subcommand, all are shown.
        const char* const subcommands[] = {"info",   "frames",  "demo",   "build",
                                           "export", "catalog", "extract"};
        const bool known =
            !c.words.empty() && std::find(std::begin(subcommands), std::end(subcommands),
                                          c.words.front()) != std::end(subcommands);
        for (const char* name : subcommands)
            EXPECT_EQ(shown.find(std::string("  recpack ") + name) != std::string::npos,
                      !known || c.words.front() == name)
                << name;
        EXPECT_EQ(NamesIn(folder_), std::vector<std::string>{"program"}) << "nothing is written";
    }
}

TEST_F(RecpackTest, DemoIsWrittenExecutable) {
    const Outcome run = Recpack({"demo", "--player", "program", "-o", "player", "--width", "64",
                                 "--height", "48", "--seconds", "1", "--fps", "4"},
                                folder_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(NamesIn(folder_), (std::vector<std::string>{"player", "program"}));
    struct stat s {};
    ASSERT_EQ(stat((folder_ / "player").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0755u);
    const std::string player = ContentOf(folder_ / "player");
    EXPECT_EQ(player.substr(0, 3000), std::string(3000, 'P'));
    EXPECT_GT(player.size(), 3000u);
}

// Sizes the scenes cannot draw or the player would refuse, and outputs that cannot be
// written: status 1, the reason on stderr, no file left and an earlier file as it was.
TEST_F(RecpackTest, DemoThatCannotBeWrittenLeavesNoFile) {
    std::ofstream(folder_ / "earlier") << "earlier";
    fs::create_directory(folder_ / "folder");
    const std::vector<std::string> names = NamesIn(folder_);
    const struct {
        std::vector<std::string> words;
        const char* reason;
    } cases[] = {
        {{"--width", "63", "--height", "48"}, "at least 64 x 48 pixels"},
        {{"--width", "64", "--height", "47"}, "at least 64 x 48 pixels"},
        {{"--width", "16385", "--height", "64"}, "wider or higher than 16384 pixels"},
        {{"--width", "4097", "--height", "4096"}, "more than 16777216 pixels"},
        {{"--scene", "heavy", "--width", "100", "--height", "16385"}, "wider or higher"},
        {{"--scene", "cartoon"}, "unknown scene: cartoon"},
        {{"--catalog", "--scene", "heavy"}, "cannot be combined with --scene"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> words = {"demo", "--player", "program", "-o", "earlier"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Outcome run = Recpack(words, folder_);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(NamesIn(folder_), names);
        EXPECT_EQ(ContentOf(folder_ / "earlier"), "earlier");
    }
    for (const char* output : {"missing/player", "folder"}) {
        SCOPED_TRACE(output);
        const Outcome run = Recpack({"demo", "--player", "program", "-o", output, "--width", "64",
                                     "--height", "48", "--seconds", "1", "--fps", "2"},
                                    folder_);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(output), std::string::npos) << run.err;
        EXPECT_EQ(NamesIn(folder_), names);
        EXPECT_TRUE(NamesIn(folder_ / "folder").empty());
    }
}

// A second, shorter export into the same folder: refused while the first one's pictures are
// there, and with --force it leaves exactly its own pictures beside the user's other files.
TEST_F(RecpackTest, FramesReplaceAnEarlierExportOnlyWithForce) {
    DemoOptions o;
    o.width = 64;
    o.height = 48;
    o.seconds = 2;
    o.framesPerSecond = 4;
    const std::vector<uint8_t> program(100, 0x90);
    WriteBytes(folder_ / "recording", MakeDemoPlayerFile(program, o));
    const fs::path out = folder_ / "frames";

    Outcome run = Recpack({"frames", "recording", "--out", "frames"}, folder_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(FramePicturesIn(out).size(), 8u);
    std::ofstream(out / "notes.txt") << "mine";

    run = Recpack({"frames", "recording", "--to", "2", "--out", "frames"}, folder_);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
    EXPECT_EQ(FramePicturesIn(out).size(), 8u);

    // An export that fails (a range past the end) leaves the earlier pictures alone.
    run = Recpack({"frames", "recording", "--to", "99", "--out=frames", "--force"}, folder_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(FramePicturesIn(out).size(), 8u);

    run = Recpack({"frames", "recording", "--to", "2", "--out=frames", "--force"}, folder_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(NamesIn(out), (std::vector<std::string>{"frame-000000.png", "frame-000001.png",
                                                      "frame-000002.png", "notes.txt"}));
}

// A build writes an executable player file of the program and the recording; options whose
// values are wrong, and inputs that cannot be built, end with status 1, the reason and no file.
TEST_F(RecpackTest, BuildWritesAPlayerFileOrNothing) {
    const test::ScreenMovie movie(96, 64);
    test::WriteVideo(folder_ / "in.mkv", {movie.Picture(0), movie.Picture(1), movie.Picture(2)}, 10,
                     "ffv1", "bgr0");
    Outcome run = Recpack(
        {"build", "in.mkv", "-o", "player", "--player", "program", "--title", "Mine"}, folder_);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "") << "no progress line when stderr is no terminal";
    struct stat st {};
    ASSERT_EQ(stat((folder_ / "player").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(ContentOf(folder_ / "player").substr(0, 3000), std::string(3000, 'P'));
    run = Recpack({"info", "player"}, folder_);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("96 x 64"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(single)"), std::string::npos) << run.out;

    // --catalog-title: a catalog of the one recording under that title, locked as asked, its
    // pictures those of the single file.
    run = Recpack({"build", "in.mkv", "-o", "titled", "--player", "program", "--title", "Mine",
                   "--catalog-title", "Chapter one", "--password", "pw"},
                  folder_);
    ASSERT_EQ(run.status, 0) << run.err;
    run = Recpack({"info", "titled"}, folder_);
    EXPECT_NE(run.out.find("1 (catalog)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"Chapter one\""), std::string::npos) << run.out;
    EXPECT_EQ(Recpack({"frames", "titled", "--password", "nope", "--out", "f2"}, folder_).status,
              1);
    for (const auto& [file, folder, password] :
         {std::tuple{"player", "f1", ""}, std::tuple{"titled", "f2", "pw"}}) {
        std::vector<std::string> words = {"frames", file, "--out", folder};
        if (*password) words.insert(words.end(), {"--password", password});
        run = Recpack(words, folder_);
        ASSERT_EQ(run.status, 0) << file << ": " << run.err;
    }
    const auto frames = FramePicturesIn(folder_ / "f1");
    ASSERT_EQ(frames.size(), 3u);
    ASSERT_EQ(FramePicturesIn(folder_ / "f2").size(), 3u);
    for (const auto& path : frames)
        EXPECT_EQ(ContentOf(folder_ / "f2" / path.filename()), ContentOf(path)) << path;

    fs::remove(folder_ / "player");
    fs::remove(folder_ / "titled");
    fs::remove_all(folder_ / "f1");
    fs::remove_all(folder_ / "f2");
    const std::vector<std::string> names = NamesIn(folder_);
    const struct {
        std::vector<std::string> words;
        const char* reason;
    } cases[] = {
        {{"--coding", "png"}, "unknown coding 'png'"},
        {{"--coding", "jpeg:101"}, "a JPEG quality is a whole number from 1 to 100"},
        {{"--audio", "ogg"}, "unknown --audio 'ogg'"},
        {{"--from", "1:75"}, "--from needs a time"},
        {{"--from", "0.2", "--to", "0.1"}, "--to must lie after --from"},
        {{"--fps", "0"}, "--fps takes 1 to 60"},
        {{"--password", "p", "--key-number", "5"}, "not both"},
        {{"--player", "missing"}, "missing: cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> words = {"build", "in.mkv", "-o", "player"};
        if (c.words.front() != "--player") words.insert(words.end(), {"--player", "program"});
        words.insert(words.end(), c.words.begin(), c.words.end());
        run = Recpack(words, folder_);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(NamesIn(folder_), names);
    }
    run = Recpack({"build", "program", "-o", "player", "--player", "program"}, folder_);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("program: cannot be read"), std::string::npos) << run.err;
    EXPECT_EQ(NamesIn(folder_), names);
}

// The codings build takes are named as info names them; the older names are the same
// codings, and auto codes screen-like content in exact colour.
TEST_F(RecpackTest, BuildCodingsAreTheWordsInfoShows) {
    const test::ScreenMovie movie(96, 64);
    test::WriteVideo(folder_ / "in.mkv", {movie.Picture(0), movie.Picture(1)}, 10, "ffv1", "bgr0");
    const struct {
        const char* coding;
        const char* shown;
    } cases[] = {
        {"lossless", "picture coding: lossless (exact 24-bit colour"},
        {"lossless24", "picture coding: lossless (exact 24-bit colour"},
        {"rgb565", "picture coding: rgb565 (16-bit colour"},
        {"lossless16", "picture coding: rgb565 (16-bit colour"},
        {"jpeg:70", "picture coding: jpeg (kind 0)"},
        {"auto", "picture coding: lossless (exact 24-bit colour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coding);
        const Outcome built = Recpack({"build", "in.mkv", "-o", "player", "--player", "program",
                                       "--coding", c.coding, "--key-number", "77"},
                                      folder_);
        ASSERT_EQ(built.status, 0) << built.err;
        const Outcome info = Recpack({"info", "player"}, folder_);
        EXPECT_NE(info.out.find(c.shown), std::string::npos) << info.out;
    }
}

// On a terminal, build and export show a progress line rewritten in place, a GIF's counting
// the range's frames in each of its two passes; every job that writes ends with a line that
// says what it wrote, its size and the time it took. Elsewhere they are silent (see
// BuildWritesAPlayerFileOrNothing).
TEST_F(RecpackTest, JobsShowTheirProgressAndWhatTheyWroteOnATerminal) {
    const test::ScreenMovie movie(96, 64);
    test::WriteVideo(folder_ / "in.mkv", {movie.Picture(0), movie.Picture(1), movie.Picture(2)}, 10,
                     "ffv1", "bgr0");
    const struct {
        std::vector<std::string> words;
        const char* progress;  // the last progress line, if the job shows one
        const char* summary;   // how the last line begins
    } jobs[] = {
        {{"build", "in.mkv", "-o", "player", "--player", "program"},
         "frame 3 of 3",
         "wrote player: "},
        {{"export", "player", "-o", "again.mkv"}, "frame 3 of 3", "wrote again.mkv: "},
        {{"export", "player", "-o", "again.gif"}, "frame 3 of 3", "wrote again.gif: "},
        {{"demo", "--player", "program", "-o", "demo", "--width", "64", "--height", "48",
          "--seconds", "1"},
         nullptr,
         "wrote demo: "},
        {{"catalog", "-o", "both", "player", "demo"}, nullptr, "wrote both: "},
        {{"extract", "both", "--recording", "2"}, nullptr, "wrote both-2.recplay: "},
        {{"frames", "player", "--out", "pictures"}, nullptr, "wrote 3 pictures to pictures: "},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.words.front() + " " + job.summary);
        const Outcome run = RecpackOnTerminal(job.words, folder_);
        if (run.status == kNoTerminal) GTEST_SKIP() << "no pseudo-terminal on this system";
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string last = LastLine(run.err);
        EXPECT_TRUE(last.starts_with(job.summary)) << run.err;
        EXPECT_NE(last.find(" in "), std::string::npos) << last;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), job.progress ? 2 : 1)
            << "the progress line and the summary, nothing else: " << run.err;
        if (!job.progress) {
            EXPECT_EQ(run.err.find('\r'), run.err.size() - 2) << run.err;
            continue;
        }
        // The range has 3 frames: a GIF's palette pass and its writing pass count to 3 each.
        EXPECT_EQ(run.err.find(" of 6"), std::string::npos) << run.err;
        if (job.words.back().ends_with(".gif")) {
            EXPECT_NE(run.err.find("\rpalette: frame "), std::string::npos) << run.err;
        }
        // The line ends on the last frame (a terminal turns the newline into CR LF) before the
        // summary.
        const size_t end = run.err.find('\n');
        const size_t lastUpdate = run.err.rfind('\r', end - 2);
        ASSERT_NE(lastUpdate, std::string::npos) << run.err;
        EXPECT_EQ(run.err.compare(lastUpdate + 1, std::strlen(job.progress), job.progress), 0)
            << run.err;
        EXPECT_NE(run.err.find("x  0:00 left", lastUpdate), std::string::npos) << run.err;
    }
}

// Without -o, build, extract and demo name the player file themselves, beside the input, with
// the extension of player files; an -o is used exactly as typed.
TEST_F(RecpackTest, PlayerFilesAreNamedAfterTheirInputWhenNoNameIsGiven) {
    const test::ScreenMovie movie(96, 64);
    fs::create_directory(folder_ / "videos");
    test::WriteVideo(folder_ / "videos" / "talk.final.mkv", {movie.Picture(0), movie.Picture(1)},
                     10, "ffv1", "bgr0");
    const struct {
        std::vector<std::string> words;
        const char* written;
    } jobs[] = {
        {{"build", "videos/talk.final.mkv", "--player", "program"}, "videos/talk.final.recplay"},
        {{"extract", "videos/talk.final.recplay", "--recording", "1"},
         "videos/talk.final-1.recplay"},
        {{"demo", "--player", "program", "--width", "64", "--height", "48", "--seconds", "1"},
         "demo.recplay"},
        {{"extract", "demo.recplay", "--recording", "1", "-o", "as typed"}, "as typed"},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.written);
        const Outcome run = Recpack(job.words, folder_);
        ASSERT_EQ(run.status, 0) << run.err;
        struct stat st {};
        ASSERT_EQ(stat((folder_ / job.written).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_NE(Recpack({"info", job.written}, folder_).out.find("recording 1"),
                  std::string::npos);
    }
    EXPECT_EQ(NamesIn(folder_),
              (std::vector<std::string>{"as typed", "demo.recplay", "program", "videos"}));
}

// Every subcommand that writes a file refuses to write it over one of its inputs, whatever
// name the output is given for it; nothing is written and the input is as it was.
TEST_F(RecpackTest, NoSubcommandWritesOverItsInput) {
    const test::ScreenMovie movie(96, 64);
    test::WriteVideo(folder_ / "in.mkv", {movie.Picture(0), movie.Picture(1)}, 10, "ffv1", "bgr0");
    WriteDemo(folder_ / "player");
    fs::create_hard_link(folder_ / "player", folder_ / "hard");
    fs::create_symlink("player", folder_ / "soft.mkv");
    const fs::path recpack = RecpackWithPortableImage();
    const auto names = NamesIn(folder_);
    std::map<std::string, std::string> contents;
    for (const std::string& name : names)
        if (fs::is_regular_file(folder_ / name)) contents[name] = ContentOf(folder_ / name);
    const std::vector<std::string> cases[] = {
        {"build", "in.mkv", "-o", "in.mkv", "--player", "program"},
        {"build", "in.mkv", "-o", "program", "--player", "program"},
        {"export", "player", "-o", "soft.mkv"},
        {"catalog", "-o", "hard", "player"},
        {"catalog", "-o", "program", "player", "--player", "program"},
        {"extract", "player", "--recording", "1", "-o", "soft.mkv"},
        {"extract", "hard", "--recording", "1", "-o", "player"},
        {"extract", "player", "--recording", "1", "-o", "program", "--player", "program"},
        {"demo", "--player", "program", "-o", "./program"},
        {"portable", "player", "-o", "soft.mkv"},
        // The portable program image is read as --player's program is.
        {"build", "in.mkv", "-o", "recplay-portable", "--portable"},
        {"catalog", "-o", "recplay-portable", "player", "--portable"},
        {"extract", "player", "--recording", "1", "-o", "./recplay-portable", "--portable"},
        {"demo", "--portable", "-o", "recplay-portable"},
        {"portable", "player", "-o", "recplay-portable"},
    };
    for (const auto& words : cases) {
        SCOPED_TRACE(words[0] + " -> " +
                     words[std::find(words.begin(), words.end(), "-o") - words.begin() + 1]);
        const Outcome run = Recpack(words, folder_, recpack);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("this is the input"), std::string::npos) << run.err;
        EXPECT_EQ(NamesIn(folder_), names);
        for (const auto& [name, content] : contents)
            EXPECT_EQ(ContentOf(folder_ / name), content) << name;
    }
}

// With --portable, build, extract, catalog and demo put the portable program image in front
// of the recordings, as `recpack portable` does with a player file's; info tells it so.
TEST_F(RecpackTest, PortableOutputsStartWithThePortableProgramImage) {
    const test::ScreenMovie movie(96, 64);
    test::WriteVideo(folder_ / "in.mkv", {movie.Picture(0), movie.Picture(1)}, 10, "ffv1", "bgr0");
    WriteDemo(folder_ / "player");
    const fs::path recpack = RecpackWithPortableImage();
    const struct {
        std::vector<std::string> words;
        const char* recording;  // what info says of recording 1
    } jobs[] = {
        {{"build", "in.mkv", "--portable", "-o", "built"}, "96 x 64"},
        {{"extract", "player", "--recording", "1", "--portable", "-o", "extracted"}, "64 x 48"},
        {{"catalog", "-o", "catalog", "player", "--portable"}, "64 x 48"},
        {{"demo", "--portable", "-o", "demo", "--width", "80", "--height", "48", "--seconds", "1"}, "80 x 48"},
        {{"portable", "player", "-o", "moved"}, "64 x 48"},
    };
    for (const auto& job : jobs) {
        const std::string& output = job.words[std::find(job.words.begin(), job.words.end(), "-o") -
                                              job.words.begin() + 1];
        SCOPED_TRACE(job.words[0]);
        const Outcome run = Recpack(job.words, folder_, recpack);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string written = ContentOf(folder_ / output);
        EXPECT_EQ(written.compare(0, portableImage_.size(),
                                  std::string(portableImage_.begin(), portableImage_.end())),
                  0)
            << "the portable program image stands in front";
        const Outcome info = Recpack({"info", output}, folder_);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find("\nprogram: portable"), std::string::npos) << info.out;
        const size_t first = info.out.find("recording 1");
        ASSERT_NE(first, std::string::npos) << info.out;
        EXPECT_NE(info.out.find(job.recording, first), std::string::npos) << info.out;
    }
}

// Recordings are counted from 1 everywhere, as the player's menu counts them.
TEST_F(RecpackTest, RecordingsAreCountedFromOne) {
    WriteDemo(folder_ / "a", 64, 48);
    WriteDemo(folder_ / "b", 96, 64);
    WriteDemo(folder_ / "c", 128, 96);
    Outcome run = Recpack({"catalog", "-o", "all", "a", "b", "c", "--title", "3=Third"}, folder_);
    ASSERT_EQ(run.status, 0) << run.err;
    run = Recpack({"info", "all"}, folder_);
    EXPECT_NE(run.out.find("recording 1 \"a\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("recording 3 \"Third\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("recording 0"), std::string::npos) << run.out;
    // The third recording is the one of 128 x 96 pixels, whichever command reads it.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"extract", "all", "--recording", "3", "-o", "third"},
          {"export", "all", "--recording", "3", "-o", "third.mkv", "--to", "0.3"},
          {"frames", "all", "--recording", "3", "--to", "0", "--out", "pictures"}}) {
        SCOPED_TRACE(words.front());
        run = Recpack(words, folder_);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    EXPECT_NE(Recpack({"info", "third"}, folder_).out.find("of 128 x 96"), std::string::npos);
    VideoInput video((folder_ / "third.mkv").string());
    EXPECT_EQ(QSize(video.Width(), video.Height()), QSize(128, 96));
    EXPECT_EQ(
        QImage(QString::fromStdString((folder_ / "pictures" / "frame-000000.png").native())).size(),
        QSize(128, 96));
    run = Recpack({"extract", "all", "--recording", "4"}, folder_);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("recording 4 does not exist (the file holds 3, numbered from 1)"),
              std::string::npos)
        << run.err;
}

// Ctrl+C in the middle of a build or an export, also while the input blocks: status 130 and
// no file, not even a temporary one.
TEST_F(RecpackTest, InterruptedJobsLeaveNoFile) {
    std::mt19937 rng(3);
    std::vector<QImage> noise;
    RecordingOptions r;
    r.width = 640;
    r.height = 360;
    r.cursorRecorded = false;
    r.picture.bmpDepth = 24;
    RecordingWriter writer(r);
    for (int i = 0; i < 60; ++i) {
        QImage image(r.width, r.height, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) row[x] = 0xFF000000u | (rng() & 0xFFFFFF);
        }
        noise.push_back(image);
        writer.AddFrame(image, {});
    }
    test::WriteVideo(folder_ / "noise.mkv", noise, 10, "ffv1", "bgr0");
    WriteBytes(folder_ / "noise-player",
               MakeSingleRecordingPlayerFile(std::vector<uint8_t>(100, 0x90), writer));
    // An input that blocks: a FIFO that no program writes to, or one held open with no data.
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    const std::vector<std::string> names = NamesIn(folder_);

    // Both take seconds: every frame changes whole and is coded losslessly.
    const struct {
        QStringList words;
        bool fifoHeldOpen = false;
    } jobs[] = {
        {{"build", "noise.mkv", "-o", "out", "--player", "program", "--fps", "60",
          "--key-seconds", "1", "--coding", "lossless"}},
        {{"export", "noise-player", "-o", "out.mkv"}},
        {{"build", "fifo", "-o", "out", "--player", "program"}},
        {{"build", "fifo", "-o", "out", "--player", "program"}, true},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.words.join(' ').toStdString() + (job.fifoHeldOpen ? ", held open" : ""));
        const int held =
            job.fifoHeldOpen ? open((folder_ / "fifo").c_str(), O_RDWR | O_CLOEXEC) : -1;
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString(folder_.native()));
        process.start(QStringLiteral(RECPACK_PROGRAM), job.words);
        ASSERT_TRUE(process.waitForStarted());
        // Once the job catches SIGINT (its start can take long on a busy machine), it works.
        ASSERT_TRUE(WaitUntilCatching(static_cast<pid_t>(process.processId()), SIGINT));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(process.state(), QProcess::Running) << "the job ended before it could be stopped";
        kill(static_cast<pid_t>(process.processId()), SIGINT);
        const bool ended = process.waitForFinished(60000);
        if (held >= 0) close(held);
        ASSERT_TRUE(ended);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 130);
        EXPECT_NE(process.readAllStandardError().toStdString().find("was not written"),
                  std::string::npos);
        EXPECT_EQ(NamesIn(folder_), names);
    }
}

}  // namespace
}  // namespace recplay
