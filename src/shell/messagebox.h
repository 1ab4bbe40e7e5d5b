#pragma once
// How the player's messages reach the viewer. A report about something the player goes on
// without (a picture left out, no sound output) becomes a notice over the picture that does
// not stop playback. A box the viewer must answer is left for what the player cannot go on
// without: a file that cannot be played or is lost (a stop message), and answers to the
// viewer's own doing (a wrong password or frame number, a file from the Open dialog that
// does not play). Boxes are shown on the user-interface thread, never in the middle of a
// frame step, with playback held while one is open; the program ends only once every box
// is answered.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "shell/mainwindow.h"

namespace recplay {

class MessageBoxes {
public:
    // Installs itself as the message handlers for the whole program.
    MessageBoxes();
    ~MessageBoxes();
    // The main window that shows reports as notices and whose engine is held while a box is
    // open (may stay null: then reports are boxes too).
    void SetWindow(MainWindow* window) { window_ = window; }
    // Runs done once no box is open or waiting (at once when none is).
    void RunWhenAnswered(std::function<void()> done);
    // A box is open or waiting for its turn.
    bool Pending() const { return showing_ || !pending_.empty(); }

private:
    enum class Kind { Report, Answer, Stop };
    void Receive(const std::string& text, Kind kind);
    void Show(const std::string& text, Kind kind);
    // Shows the pending texts one after another, unless a box is open (it shows them when it
    // closes) or a frame step runs (a retry comes a little later).
    void ShowPending();
    void ShowNow(const QString& text);
    bool InFrameStep() const;
    void RunAnswered();

    QPointer<MainWindow> window_;
    std::deque<QString> pending_;  // texts waiting for their box, oldest first
    bool showing_ = false;         // a box is open
    bool drainPosted_ = false;     // a call of ShowPending waits in the event queue
    std::vector<std::function<void()>> whenAnswered_;
    // The calls this class queues go to it, so that none outlives the class.
    QObject context_;
    QTimer retry_;  // ShowPending again, after a frame step found running
};

}  // namespace recplay
