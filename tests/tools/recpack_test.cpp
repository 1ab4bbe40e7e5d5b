// Runs of the real recpack program: exit statuses, what goes to stdout and to stderr, and
// the files it leaves.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

namespace recplay {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs recpack with these words in folder and waits for it.
Outcome Recpack(const std::vector<std::string>& words, const fs::path& folder) {
    QStringList arguments;
    for (const std::string& w : words) arguments << QString::fromStdString(w);
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(folder.native()));
    process.start(QStringLiteral(RECPACK_PROGRAM), arguments);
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

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class RecpackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temporary_.isValid());
        folder_ = temporary_.path().toStdString();
        // Any bytes stand in for the player program.
        std::ofstream(folder_ / "program") << std::string(3000, 'P');
    }
    QTemporaryDir temporary_;
    fs::path folder_;
};

TEST_F(RecpackTest, HelpGoesToStdoutAndUsageErrorsToStderrWithStatus2) {
    const struct {
        std::vector<std::string> words;
        int status;
        const char* text;  // a part of stdout (status 0) or of stderr (status 2)
    } cases[] = {
        {{"--help"}, 0, "recpack demo --player PROGRAM"},
        {{"-h"}, 0, "recpack frames FILE"},
        {{"frames", "--help"}, 0, "--out DIR"},
        {{"demo", "-h"}, 0, "--catalog"},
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
        {{"demo", "--player", "program"}, 2, "-o is missing"},
        {{"demo", "--player", "program", "-o", "x", "--colour", "red"},
         2,
         "unknown option --colour"},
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
        const char* const subcommands[] = {"info", "frames", "demo"};
        const bool known =
            !c.words.empty() && std::find(std::begin(subcommands), std::end(subcommands),
                                          c.words.front()) != std::end(subcommands);
        for (const char* name : subcommands)
            EXPECT_EQ(shown.find(std::string("  recpack ") + name) != std::string::npos,
                      !known || c.words.front() == name)
                << name;
        EXPECT_EQ(Names(folder_), std::vector<std::string>{"program"}) << "nothing is written";
    }
}

}  // namespace
}  // namespace recplay
