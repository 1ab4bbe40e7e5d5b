// recplay: plays the recordings appended to its own program file.

#include <QApplication>
#include <cstdio>
#include <exception>

#include "platform/timerservice.h"
#include "playback/controlform.h"
#include "shell/commandline.h"
#include "shell/messagebox.h"
#include "shell/playform.h"

int main(int argc, char** argv) {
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
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("recplay"));
        const std::string commandLine = recplay::JoinCommandLine(argc, argv);
        recplay::MessageBoxes boxes;
        recplay::TimerService timers;
        recplay::TPlayForm window(QCoreApplication::applicationFilePath(), commandLine, timers);
        boxes.SetWindow(&window);
        window.recordingLoading = [&boxes] { boxes.ForgetShown(); };
        window.shutdownFinished = [] {
            QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        };
        if (!window.Startup()) return 0;
        recplay::TControlForm control(window);
        window.SetControlForm(&control);
        window.show();
        app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "recplay: %s\n", e.what());
    }
    return 0;
}
