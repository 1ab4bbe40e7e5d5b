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
    try {
        QApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("recplay"));
        const std::string commandLine = recplay::JoinCommandLine(argc, argv);
        recplay::MessageBoxes boxes;
        recplay::TimerService timers;
        recplay::TPlayForm window(QCoreApplication::applicationFilePath(), commandLine, timers);
        boxes.SetWindow(&window);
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
