#pragma once
// The real main window and control window of the player tests, and the messages they show.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "playback/controlwindow.h"
#include "shell/mainwindow.h"
#include "tests/common/faketimers.h"

namespace recplay::testing {

// Records the messages shown while it lives.
struct MessageLog {
    MessageLog() : previous(SetMessageHandler([this](const std::string& t) { texts.push_back(t); })) {}
    ~MessageLog() { SetMessageHandler(previous); }
    std::vector<std::string> texts;
    MessageHandler previous;
};

// Notes every message box that comes up and closes it after closeAfterMs; shown (when set)
// runs as each one comes up.
class BoxWatcher : public QObject {
public:
    explicit BoxWatcher(int closeAfterMs = 0) : closeAfterMs_(closeAfterMs) { qApp->installEventFilter(this); }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(o)) {
                texts << box->text();
                if (shown) shown();
                QTimer::singleShot(closeAfterMs_, box, &QMessageBox::accept);
            }
        return false;
    }
    QStringList texts;
    std::function<void()> shown;

private:
    int closeAfterMs_;
};

// A path as the player takes it: its native bytes.
inline std::string Native(const QString& path) { return QFile::encodeName(path).toStdString(); }

inline StartOptions CommandLineOptions(const std::string& commandLine) {
    StartOptions options;
    options.commandLine = commandLine;
    return options;
}

// The main window and control window on a player file, started and shown, with timers
// that only tick when told.
struct Player {
    explicit Player(const QString& path, const std::string& commandLine = "")
        : form(Native(path), CommandLineOptions(commandLine), timers) {}
    // A file opened as data, with recplay's options.
    Player(const QString& path, const StartOptions& options, QSettings* settings = nullptr)
        : Player(Native(path), options, settings) {}
    // A file opened as data, named by its native path.
    Player(const std::string& nativePath, const StartOptions& options, QSettings* settings = nullptr)
        : form(nativePath, options, timers, true, settings) {}
    bool Start() {
        if (!form.Startup()) return false;
        control = std::make_unique<ControlWindow>(form);
        form.SetControlWindow(control.get());
        form.show();
        form.FirstShowSetup();
        return true;
    }
    QImage Display() { return form.DisplayImage()->Image(); }
    FakeTimers timers;
    MainWindow form;
    std::unique_ptr<ControlWindow> control;
};

}  // namespace recplay::testing
