// recplay: plays the recordings appended to its own program file or, when it holds none,
// the recordings of a player file it is given (opened as data, never run).

#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "container/playerfile.h"
#include "platform/stream.h"
#include "platform/timerservice.h"
#include "playback/controlwindow.h"
#include "shell/commandline.h"
#include "shell/messagebox.h"
#include "shell/options.h"
#include "shell/mainwindow.h"
#include "shell/portablestart.h"

namespace {

// True when the running program carries recordings of its own (a player file): then it
// starts as a player file always has, and its command line holds the keywords.
bool HoldsOwnRecordings() {
    recplay::FileStream self;
    if (!self.Open("/proc/self/exe")) return false;
    const auto layout = recplay::LocateRecordings(self);
    return layout.ok() || layout.error().structure != recplay::Structure::Signature;
}

// The running program's own file, as the bytes of its path.
std::string OwnProgramPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("/proc/self/exe") : self.string();
}

// The exit status once the player is done; a file opened as data that could not be played
// also says why on standard error.
int Ended(const recplay::MainWindow& window) {
    const int status = window.ExitCode();
    if (status != 0 && !window.EndMessage().empty())
        std::fprintf(stderr, "recplay: %s\n", window.EndMessage().c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // A portable player file's launcher names the file that holds the recordings.
    const recplay::PortableStart portable = recplay::TakePortableStart(argc, argv);
    const bool ownRecordings = portable.Active() || HoldsOwnRecordings();
    if (portable.Active() || !ownRecordings) {
        if (const auto status = recplay::RunRuntimeCommand(std::vector<std::string>(argv + 1, argv + argc),
                                                           portable, stdout, stderr))
            return *status;
    }
    recplay::ParsedOptions parsed;
    if (!ownRecordings) {
        parsed = recplay::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        switch (parsed.action) {
            case recplay::ParsedOptions::Help:
                std::fputs(recplay::UsageText("recplay").c_str(), stdout);
                return 0;
            case recplay::ParsedOptions::Version:
                std::fputs(recplay::VersionText().c_str(), stdout);
                return 0;
            case recplay::ParsedOptions::UsageError:
                std::fprintf(stderr, "recplay: %s\n%s", parsed.error.c_str(), recplay::UsageText("recplay").c_str());
                return 2;
            case recplay::ParsedOptions::Run:
                break;
        }
    }
    // Without a display Qt could only abort; say what to do instead.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr,
                     "recplay: there is no display to play on. Run the player on a desktop, or in a "
                     "virtual display: xvfb-run %s\n",
                     argv[0]);
        return 0;
    }
    try {
        // A player file's own command line goes to Qt as it always has; recplay's options
        // are all its own.
        int qtArgc = ownRecordings ? argc : 1;
        QApplication app(qtArgc, argv);
        QApplication::setApplicationName(QStringLiteral("recplay"));
        // The program ends when the player has shut down and every message box is answered
        // (below), not when the main window closes under a box that says why.
        QApplication::setQuitOnLastWindowClosed(false);
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("recplay"),
                           QStringLiteral("recplay"));
        recplay::MessageBoxes boxes;
        std::string path;  // the file's native path; empty: the Open dialog asks for one
        recplay::StartOptions options;
        if (ownRecordings) {
            path = portable.Active() ? portable.playerFile : OwnProgramPath();
            options.commandLine = recplay::JoinCommandLine(qtArgc, argv);
        } else {
            options = parsed.start;
            path = parsed.file;
        }
        recplay::TimerService timers;
        recplay::MainWindow window(path, options, timers, !ownRecordings, &settings);
        boxes.SetWindow(&window);
        // The program ends once the window has shut down and every message box is answered.
        window.shutdownFinished = [&boxes] {
            boxes.RunWhenAnswered([] {
                QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
            });
        };
        if (!window.Startup()) return Ended(window);
        recplay::ControlWindow control(window);
        window.SetControlWindow(&control);
        window.show();
        app.exec();
        return Ended(window);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "recplay: %s\n", e.what());
    }
    return 0;
}
