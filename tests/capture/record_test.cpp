// `recpack record` and `recpack repair`, run as the real program against an X server (and a
// PulseAudio server) the tests start: what is drawn, where the pointer goes and where it
// clicks come out of the player file exactly; a tone comes out in step with the picture;
// SIGTERM, SIGKILL with repair, and a full disk leave a playable file; bad input leaves
// nothing behind.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "capture/requireserver.h"
#include "capture/testservers.h"
#include "capture/tone.h"
#include "capture/x11capturesource.h"
#include "capture/xtestclient.h"
#include "media/recordingsound.h"
#include "container/playerfile.h"
#include "platform/stream.h"
#include "video/recordingopen.h"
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

// Where two pictures differ, for messages: "same", or the size, or the first differing pixel
// and how many differ.
std::string Difference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    int64_t count = 0;
    std::string first;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && count++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
    return count == 0 ? "same" : std::to_string(count) + " pixels differ, first at " + first;
}

// The first recording of a player file, opened by the player's own readers.
struct OpenedFile {
    FileStream file;
    std::optional<OpenedRecording> recording;
};

std::unique_ptr<OpenedFile> OpenFirst(const fs::path& path) {
    auto f = std::make_unique<OpenedFile>();
    EXPECT_TRUE(f->file.Open(path.native())) << path;
    Result<PlayerFileLayout> layout = LocateRecordings(f->file);
    EXPECT_TRUE(layout.ok()) << layout.error();
    if (!layout) return f;
    Result<OpenedRecording> opened =
        OpenRecording(f->file, layout->catalog.at(0), MakeProtection(*layout, ""));
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (opened) f->recording = std::move(*opened);
    return f;
}

Decoded DecodeAll(const fs::path& path) {
    Decoded d;
    std::unique_ptr<OpenedFile> f = OpenFirst(path);
    if (!f->recording) return d;
    RecordingState& state = f->recording->state;
    d.interval = state.streamHeader.frameInterval;
    d.clicks = state.clicks.Marks();
    FrameSource source(f->file, state);
    for (int32_t frame = 0; frame < state.FrameCount(); ++frame) {
        const Result<FrameReport> s = source.Next();
        EXPECT_TRUE(s.ok()) << s.error();
        if (!s) break;
        d.frames.push_back(state.frameBitmap.copy());
        d.cursors.push_back(QPoint(int(state.cursorX), int(state.cursorY)));
    }
    return d;
}

// An X server with a known desktop, a folder with a stand-in player program, and recpack runs
// in that folder on that display.
class RecordTest : public ::testing::Test {
protected:
    void StartDesk(bool fast) {
        const QStringList slow{"-extension", "MIT-SHM", "-extension", "DAMAGE"};
        server_ = std::make_unique<XvfbServer>(kWidth, kHeight, fast ? QStringList{} : slow);
        ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<XTestClient>(server_->Display());
        ASSERT_TRUE(client_->Connected());
        ASSERT_TRUE(folder_.isValid());
        dir_ = folder_.path().toStdString();
        std::ofstream(dir_ / "program") << std::string(3000, 'P');
        desktop_ = ColourfulPicture(kWidth, kHeight, 1);
        client_->Put(desktop_, {0, 0});
    }
    void SetUp() override {
        RECPLAY_REQUIRE_SERVER("Xvfb");
        StartDesk(true);
    }

    std::unique_ptr<RecordRun> Start(std::vector<std::string> words,
                                     const std::string& display = {}) {
        if (words.empty() || words[0] != "repair")
            words.insert(words.begin(), {"record", "--player", "program"});
        return std::make_unique<RecordRun>(dir_, display.empty() ? server_->Display() : display,
                                           words);
    }

    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XTestClient> client_;
    QTemporaryDir folder_;
    fs::path dir_;
    QImage desktop_;
};

class Record : public RecordTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        RECPLAY_REQUIRE_SERVER("Xvfb");
        StartDesk(GetParam());
    }
};

TEST_P(Record, TheScreenItsCursorAndClicksComeOutExactly) {
    // A key frame every second: those after the change, and those with none since.
    auto run = Start({"-o", "out", "--seconds", "3", "--sound", "none", "--key-seconds", "1"});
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
    const QImage last = test::Painted(desktop_, patch, {100, 80});
    EXPECT_EQ(Difference(d.frames.front(), desktop_), "same");
    EXPECT_EQ(Difference(d.frames.back(), last), "same");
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


std::string Hex(uint32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

// A player file's sound, decoded by the player's own decoder; nothing without a track.
std::optional<PcmSound> SoundOf(const fs::path& path) {
    std::unique_ptr<OpenedFile> f = OpenFirst(path);
    if (!f->recording) return std::nullopt;
    return DecodeRecordingSound(path.native(), *f->recording);
}

TEST_F(RecordTest, ARegionAWindowFollowedAsItMovesAndAMonitorAreRecordedAsShown) {
    const xcb_window_t window = client_->MakeWindow(QRect(50, 40, 200, 150), qRgb(200, 0, 0));
    const QImage content = ColourfulPicture(200, 150, 3);
    client_->Put(content, {0, 0}, window);
    const QImage behindWindow = test::Painted(desktop_, content, {50, 40});
    RECPLAY_REQUIRE_SERVER("xrandr");
    const int right = test::SplitIntoTwoMonitors(*client_, server_->Display(), kWidth, kHeight);
    ASSERT_GE(right, 0);

    struct Case {
        const char* name;
        std::vector<std::string> words;
        QImage expected;  // every frame
        bool moveWindow;
    };
    const Case cases[] = {
        {"region", {"--region", "200x150+300+200"}, behindWindow.copy(300, 200, 200, 150), false},
        {"monitor", {"--screen", std::to_string(right)}, behindWindow.copy(320, 0, 320, 480), false},
        // Last: where the window was, the root shows its background, not the desktop's picture.
        {"window", {"--window", Hex(window)}, content, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"-o", c.name, "--seconds", "2", "--sound", "none"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        auto run = Start(words);
        ASSERT_TRUE(WaitForRecording(dir_ / ("." + std::string(c.name) + ".partial")));
        if (c.moveWindow) {
            std::this_thread::sleep_for(milliseconds(500));
            client_->MoveWindow(window, {400, 300});
            std::this_thread::sleep_for(milliseconds(500));
            client_->MoveWindow(window, {100, 200});
        }
        ASSERT_EQ(run->Wait(), 0) << run->Err();
        const Decoded d = DecodeAll(dir_ / c.name);
        ASSERT_EQ(d.frames.size(), 20u);
        for (size_t f = 0; f < d.frames.size(); ++f)
            EXPECT_EQ(Difference(d.frames[f], c.expected), "same") << "frame " << f;
    }
}

TEST_F(RecordTest, ASoundIsInStepWithThePictureWithinAFrame) {
    RECPLAY_REQUIRE_SERVER("pulseaudio");
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.Ready()) << "the PulseAudio server did not start";
    auto run = Start({"-o", "out", "--seconds", "4", "--sound", "sink.monitor"});
    ASSERT_TRUE(WaitForRecording(dir_ / ".out.partial"));
    std::this_thread::sleep_for(milliseconds(700));
    // A white square shows when the tone is handed to the sound server.
    ASSERT_TRUE(test::PlayTone(
        "sink", 0.4, 0.6,
        [](void* client) {
            QImage white(100, 100, QImage::Format_RGB32);
            white.fill(Qt::white);
            static_cast<XTestClient*>(client)->Put(white, {0, 0});
        },
        client_.get()));
    ASSERT_EQ(run->Wait(), 0) << run->Err();

    const Decoded d = DecodeAll(dir_ / "out");
    ASSERT_EQ(d.frames.size(), 40u);
    int shown = -1;
    for (size_t f = 0; f < d.frames.size() && shown < 0; ++f)
        if (d.frames[f].pixel(50, 50) == qRgb(255, 255, 255)) shown = static_cast<int>(f);
    ASSERT_GE(shown, 0) << "the square was not recorded";
    const std::optional<PcmSound> sound = SoundOf(dir_ / "out");
    ASSERT_TRUE(sound) << "no sound track";
    EXPECT_GE(double(sound->samples.size()) / sound->channels / sound->sampleRate, 4.0);
    const auto loud = std::find_if(sound->samples.begin(), sound->samples.end(),
                                   [](int16_t v) { return std::abs(v) > 4000; });
    ASSERT_NE(loud, sound->samples.end()) << "the tone was not recorded";
    const double toneAt =
        double((loud - sound->samples.begin()) / sound->channels) / sound->sampleRate;
    const double pictureAt = shown * d.interval / 1000.0;
    EXPECT_LE(std::abs(toneAt - pictureAt), d.interval / 1000.0)
        << "tone at " << toneAt << " s, picture at " << pictureAt << " s";
}

TEST_F(RecordTest, SigtermEndsWithACompleteFileAndSigkillIsRepaired) {
    RECPLAY_REQUIRE_SERVER("pulseaudio");
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.Ready()) << "the PulseAudio server did not start";
    {
        auto run = Start({"-o", "ended", "--sound", "sink.monitor"});
        ASSERT_TRUE(WaitForRecording(dir_ / ".ended.partial"));
        std::this_thread::sleep_for(milliseconds(1500));
        kill(run->Pid(), SIGTERM);
        ASSERT_EQ(run->Wait(), 0) << run->Err();
        const Decoded d = DecodeAll(dir_ / "ended");
        EXPECT_GE(d.frames.size(), 14u);
        EXPECT_TRUE(SoundOf(dir_ / "ended"));
    }
    auto run = Start({"-o", "killed", "--sound", "sink.monitor"});
    ASSERT_TRUE(WaitForRecording(dir_ / ".killed.partial"));
    // The tone has played whole and the partial file has been flushed since (every second)
    // before the recorder is killed, however slowly the tone's player started.
    ASSERT_TRUE(test::PlayTone("sink", 0.2, 1.0)) << "the tone could not be played";
    std::this_thread::sleep_for(milliseconds(2200));  // two flushes at least
    kill(run->Pid(), SIGKILL);
    run->Wait();
    EXPECT_FALSE(fs::exists(dir_ / "killed"));
    ASSERT_TRUE(fs::exists(dir_ / ".killed.partial-journal"));
    // The next recording of that name says so and keeps what lies there.
    auto again = Start({"-o", "killed", "--seconds", "1", "--sound", "none"});
    ASSERT_EQ(again->Wait(), 0) << again->Err();
    EXPECT_NE(again->Err().find("an unfinished recording of an earlier run lay at ./.killed.partial; "
                                "it is kept as ./.killed.1.partial"),
              std::string::npos)
        << again->Err();

    auto repair = Start({"repair", ".killed.1.partial", "-o", "saved"});
    ASSERT_EQ(repair->Wait(), 0) << repair->Err();
    EXPECT_EQ(NamesIn(dir_), (std::vector<std::string>{"ended", "killed", "program", "saved"}));
    const Decoded d = DecodeAll(dir_ / "saved");
    EXPECT_GE(d.frames.size(), 15u);
    for (const QImage& f : d.frames) EXPECT_EQ(Difference(f, desktop_), "same");
    const std::optional<PcmSound> sound = SoundOf(dir_ / "saved");
    ASSERT_TRUE(sound) << "the repaired file has no sound";
    const double seconds = double(sound->samples.size()) / sound->channels / sound->sampleRate;
    // The sound reaches the journal a little after the pictures reach the file (the capture's
    // latency and the coder's frames in hand), the more so on a busy machine: the sound of the
    // last half second may be missing.
    EXPECT_GE(seconds, d.frames.size() * d.interval / 1000.0 - 0.5);
    EXPECT_NE(std::find_if(sound->samples.begin(), sound->samples.end(),
                           [](int16_t v) { return std::abs(v) > 4000; }),
              sound->samples.end());
}

// A small file system fills while recording: the recording ends with a complete file of what
// fit and says why.
TEST_F(RecordTest, AFullDiskEndsWithACompleteFileOfWhatFit) {
    RECPLAY_REQUIRE_SERVER("pulseaudio");
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.Ready()) << "the PulseAudio server did not start";
    const fs::path small = dir_ / "small";
    fs::create_directory(small);
    if (mount("recpack-test", small.c_str(), "tmpfs", 0, "size=6m") != 0) {
        const std::string why = std::string("cannot mount a small file system: ") + std::strerror(errno);
        if (std::getenv("CI")) FAIL() << why;
        GTEST_SKIP() << why;
    }
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{small};
    fs::copy_file(dir_ / "program", small / "program");
    // A tone all along, so that sound comes (an idle sink's monitor may give none); the
    // pictures that fill the disk begin once the sound has surely begun to arrive.
    std::thread tone([] { test::PlayTone("sink", 0, 6); });
    // Then every frame a new colourful picture: about half a megabyte each.
    std::atomic<bool> stop{false};
    std::thread video([&] {
        XTestClient painter(server_->Display());
        std::this_thread::sleep_for(milliseconds(2000));
        for (int n = 2; !stop; ++n) {
            painter.Put(ColourfulPicture(kWidth, kHeight, n), {0, 0});
            std::this_thread::sleep_for(milliseconds(50));
        }
    });
    RecordRun run(small, server_->Display(),
                  {"record", "--player", "program", "-o", "out", "--seconds", "30", "--sound",
                   "sink.monitor"});
    const int status = run.Wait(60000);
    stop = true;
    video.join();
    tone.join();
    EXPECT_EQ(status, 1);
    EXPECT_NE(run.Err().find("No space left on device"), std::string::npos) << run.Err();
    EXPECT_NE(run.Err().find("out holds what was written before"), std::string::npos) << run.Err();
    EXPECT_EQ(NamesIn(small), (std::vector<std::string>{"out", "program"}));
    const Decoded d = DecodeAll(small / "out");
    EXPECT_GE(d.frames.size(), 2u);
    EXPECT_LT(d.frames.size(), 300u);
    // The sound kept in the journal moved into the file as far as the frames reach.
    const std::optional<PcmSound> sound = SoundOf(small / "out");
    ASSERT_TRUE(sound) << "no sound track";
    const double seconds = double(sound->samples.size()) / sound->channels / sound->sampleRate;
    const double pictures = double(d.frames.size()) * d.interval / 1000.0;
    EXPECT_GE(seconds, pictures - 0.5) << "the sound ends before the pictures";
}

TEST_F(RecordTest, BadInputIsRefusedWithNothingLeftBehind) {
    RECPLAY_REQUIRE_SERVER("pulseaudio");
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.Ready());
    const struct {
        std::vector<std::string> words;
        std::string display;
        int status;
        const char* says;
    } cases[] = {
        {{"-o", "out"}, ":987", 1, "cannot connect to the X display :987"},
        {{"-o", "out", "--region", "100x100+600+400"}, {}, 1, "does not lie inside the screen"},
        {{"-o", "out", "--window", "0x3fffff"}, {}, 1, "no window 0x3fffff"},
        {{"-o", "out", "--screen", "9"}, {}, 1, "no monitor 9"},
        {{"-o", "missing/out", "--sound", "none"}, {}, 1, "missing: cannot be written into"},
        {{"-o", "out", "--sound", "nope"}, {}, 1, "no source nope"},
        {{"-o", "out", "--region", "100x100"}, {}, 2, "--region takes WIDTHxHEIGHT+X+Y"},
        {{"-o", "out", "--region", "1x1+0+0", "--select"}, {}, 2, "choose one thing"},
        {{"-o", "out", "--coding", "gif"}, {}, 2, "gif"},
        {{"-o", "out", "--fps", "0"}, {}, 2, "--fps takes 1 to 100"},
        {{"--seconds", "2"}, {}, 2, "-o FILE is required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        auto run = Start(c.words, c.display);
        EXPECT_EQ(run->Wait(), c.status);
        EXPECT_NE(run->Err().find(c.says), std::string::npos) << run->Err();
        EXPECT_EQ(NamesIn(dir_), std::vector<std::string>{"program"}) << "nothing is left behind";
    }

    QProcess list;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(server_->Display()));
    list.setProcessEnvironment(environment);
    list.start(QStringLiteral(RECPACK_PROGRAM), {"record", "--list-sources"});
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.exitCode(), 0);
    const std::string listed = list.readAllStandardOutput().toStdString();
    EXPECT_NE(listed.find("0  screen  640 x 480 at 0,0"), std::string::npos) << listed;
    EXPECT_NE(listed.find("sink.monitor"), std::string::npos) << listed;
}

// On a terminal: the progress line, p pauses and resumes, q ends.
TEST_F(RecordTest, OnATerminalKeysPauseAndEndTheRecording) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no terminal";
    const std::string program = RECPACK_PROGRAM;
    const std::string display = "DISPLAY=" + server_->Display();
    const auto started = steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        close(master);
        setsid();
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDERR_FILENO);
        putenv(const_cast<char*>(display.c_str()));
        if (chdir(dir_.c_str()) == 0)
            execl(program.c_str(), program.c_str(), "record", "--player", "program", "-o", "out",
                  "--sound", "none", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    std::string shown;
    auto readFor = [&](milliseconds time) {
        const auto until = steady_clock::now() + time;
        char buffer[4096];
        while (steady_clock::now() < until) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0) return;
                shown.append(buffer, size_t(n));
            }
        }
    };
    readFor(milliseconds(1500));
    ASSERT_EQ(write(master, "p", 1), 1);
    readFor(milliseconds(1200));
    ASSERT_EQ(write(master, "p", 1), 1);
    readFor(milliseconds(800));
    ASSERT_EQ(write(master, "q", 1), 1);
    readFor(milliseconds(1500));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const double ran = duration<double>(steady_clock::now() - started).count();
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_NE(shown.find("frames"), std::string::npos) << shown;
    EXPECT_NE(shown.find("paused"), std::string::npos) << shown;
    EXPECT_NE(shown.find("recorded "), std::string::npos) << shown;
    // The 1.2 s of pause are cut out of what the program ran.
    const Decoded d = DecodeAll(dir_ / "out");
    EXPECT_GE(d.frames.size(), 5u);
    EXPECT_LE(d.frames.size() * d.interval / 1000.0, ran - 1.1);
}

}  // namespace
}  // namespace recplay
