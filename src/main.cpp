// recplay: plays the recordings appended to its own program file or, when it holds none,
// the recordings of a player file it is given (opened as data, never run).

#include <QApplication>
#include <QSettings>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "container/playerfile.h"
#include "platform/stream.h"
#include "platform/timerservice.h"
#include "playback/controlwindow.h"
#include "shell/commandline.h"
#include "shell/messagebox.h"
#include "shell/opendialog.h"
#include "shell/options.h"
#include "shell/mainwindow.h"
#include "shell/portablestart.h"
#include "shell/recentfiles.h"

namespace {

// True when the running program carries recordings of its own (a player file): then it
// starts as a player file always has, and its command line holds the keywords.
bool HoldsOwnRecordings() {
    recplay::FileStream self;
    if (!self.Open("/proc/self/exe")) return false;
    const auto layout = recplay::LocateRecordings(self);
    return layout.ok() || layout.error().structure != recplay::Structure::Signature;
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
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("recplay"),
                           QStringLiteral("recplay"));
        recplay::MessageBoxes boxes;
        QString path;
        recplay::StartOptions options;
        if (ownRecordings) {
            path = portable.Active() ? QString::fromLocal8Bit(portable.playerFile.c_str())
                                     : QCoreApplication::applicationFilePath();
            options.commandLine = recplay::JoinCommandLine(qtArgc, argv);
        } else {
            options = parsed.start;
            path = QString::fromLocal8Bit(parsed.file.c_str());
            if (path.isEmpty()) {
                recplay::RecentFiles recent(settings);
                path = recplay::AskForPlayerFile(nullptr, &recent);
                if (path.isEmpty()) return 0;
            }
        }
        recplay::TimerService timers;
        recplay::MainWindow window(path, options, timers, !ownRecordings, &settings);
        boxes.SetWindow(&window);
        window.recordingLoading = [&boxes] { boxes.ForgetShown(); };
        window.shutdownFinished = [] {
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        };
        if (!window.Startup()) return 0;
        recplay::ControlWindow control(window);
        window.SetControlWindow(&control);
        window.show();
        app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "recplay: %s\n", e.what());
    }
    return 0;
}
