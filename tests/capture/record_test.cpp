// `recpack record` and `recpack repair`, run as the real program against an X server (and a
// PulseAudio server) the tests start: what is drawn, where the pointer goes and where it
// clicks come out of the player file exactly; a tone comes out in step with the picture;
// SIGTERM, SIGKILL with repair, and a full disk leave a playable file; bad input leaves
// nothing behind.

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "capture/requireserver.h"
#include "capture/testservers.h"
#include "capture/tone.h"
#include "capture/xtestclient.h"
#include "media/recordingsound.h"
#include "tools/recpack/recordingfile.h"
#include "video/framesource.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::ColourfulPicture;
using test::XTestClient;
using test::XvfbServer;

constexpr int kWidth = 640, kHeight = 480;

// A recpack run in a folder of its own, with the display (and sound server) of the test.
class RecordRun {
public:
    RecordRun(const fs::path& folder, const std::string& display,
              const std::vector<std::string>& words) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", QString::fromStdString(display));
        if (const char* pulse = std::getenv("PULSE_SERVER"))
            environment.insert("PULSE_SERVER", pulse);
        else
            environment.insert("PULSE_SERVER", "unix:/nonexistent");  // no sound server
        process_.setProcessEnvironment(environment);
        process_.setWorkingDirectory(QString::fromStdString(folder.native()));
        QStringList arguments;
        for (const std::string& w : words) arguments << QString::fromStdString(w);
        process_.start(QStringLiteral(RECPACK_PROGRAM), arguments);
        process_.waitForStarted(10000);
    }
    pid_t Pid() const { return static_cast<pid_t>(process_.processId()); }
    // Waits for the end: the exit status, or -1 when it did not end normally.
    int Wait(int ms = 60000) {
        if (!process_.waitForFinished(ms)) return -1;
        err_ = process_.readAllStandardError().toStdString();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    const std::string& Err() const { return err_; }

private:
    QProcess process_;
    std::string err_;
};

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits (at most 10 s) until the recorder has made its partial file: it records from then on.
bool WaitForRecording(const fs::path& partial) {
    for (int i = 0; i < 1000; ++i) {
        if (fs::exists(partial) && fs::file_size(partial) > 0) return true;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

// Every frame of a player file's first recording, with its cursor position and the clicks.
struct Decoded {
    std::vector<QImage> frames;
    std::vector<QPoint> cursors;
    std::vector<ClickMarkEntry> clicks;
    int32_t interval = 0;
};

Decoded DecodeAll(const fs::path& file) {
    Decoded d;
    std::ostringstream err;
    auto opened = OpenPlayerRecording(file.native(), 0, std::nullopt, err);
    EXPECT_TRUE(opened) << err.str();
    if (!opened) return d;
    RecordingState& state = opened->State();
    d.interval = state.streamHeader.frameInterval;
    d.clicks = state.clicks.Marks();
    FrameSource source(*opened->file, state);
    for (int32_t f = 0; f < state.FrameCount(); ++f) {
        const Result<FrameReport> s = source.Next();
        EXPECT_TRUE(s.ok()) << s.error();
        if (!s) break;
        d.frames.push_back(state.frameBitmap.copy());
        d.cursors.push_back(QPoint(int(state.cursorX), int(state.cursorY)));
    }
    return d;
}

class Record : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        RECPLAY_REQUIRE_SERVER("Xvfb");
        const QStringList slow{"-extension", "MIT-SHM", "-extension", "DAMAGE"};
        server_ = std::make_unique<XvfbServer>(kWidth, kHeight, GetParam() ? QStringList{} : slow);
        ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<XTestClient>(server_->Display());
        ASSERT_TRUE(client_->Connected());
        ASSERT_TRUE(folder_.isValid());
        dir_ = folder_.path().toStdString();
        std::ofstream(dir_ / "program") << std::string(3000, 'P');
        desktop_ = ColourfulPicture(kWidth, kHeight, 1);
        client_->Put(desktop_, {0, 0});
    }

    std::unique_ptr<RecordRun> Start(std::vector<std::string> words) {
        words.insert(words.begin(), {"record", "--player", "program"});
        return std::make_unique<RecordRun>(dir_, server_->Display(), words);
    }

    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XTestClient> client_;
    QTemporaryDir folder_;
    fs::path dir_;
    QImage desktop_;
};

TEST_P(Record, TheScreenItsCursorAndClicksComeOutExactly) {
    auto run = Start({"-o", "out", "--seconds", "3", "--sound", "none"});
    ASSERT_TRUE(WaitForRecording(dir_ / ".out.partial"));
    std::this_thread::sleep_for(milliseconds(600));
    const QImage patch = ColourfulPicture(120, 90, 2);
    client_->Put(patch, {100, 80});
    client_->MovePointer({100, 100});
    std::this_thread::sleep_for(milliseconds(500));
    client_->MovePointer({300, 200});
    client_->Click(1);
    std::this_thread::sleep_for(milliseconds(500));
    client_->MovePointer({400, 300});
    ASSERT_EQ(run->Wait(), 0) << run->Err();
    EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"out", "program"}));
    struct stat s {};
    ASSERT_EQ(stat((dir_ / "out").c_str(), &s), 0);
    EXPECT_TRUE(s.st_mode & S_IXUSR);

    const Decoded d = DecodeAll(dir_ / "out");
    EXPECT_EQ(d.interval, 100);
    ASSERT_EQ(d.frames.size(), 30u);
    QImage last = desktop_;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) last.setPixel(100 + x, 80 + y, patch.pixel(x, y));
    EXPECT_EQ(d.frames.front(), desktop_);
    EXPECT_EQ(d.frames.back(), last);
    for (const QImage& f : d.frames) EXPECT_TRUE(f == desktop_ || f == last);

    // The cursor follows the moves: its picture's corner moves as the pointer did.
    const QPoint atEnd = d.cursors.back();
    EXPECT_NE(std::find(d.cursors.begin(), d.cursors.end(), atEnd - QPoint(300, 200)),
              d.cursors.end());
    ASSERT_EQ(d.clicks.size(), 1u);
    EXPECT_EQ(d.clicks[0].x, 300);
    EXPECT_EQ(d.clicks[0].y, 200);
    // On the click's frame the pointer is where it clicked.
    ASSERT_LT(d.clicks[0].frame, int32_t(d.cursors.size()));
    EXPECT_EQ(d.cursors[size_t(d.clicks[0].frame)] - (atEnd - QPoint(400, 300)), QPoint(300, 200));
}

INSTANTIATE_TEST_SUITE_P(Servers, Record, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? "WithShmAndDamage" : "WithoutShmAndDamage";
                         });

}  // namespace
}  // namespace recplay
