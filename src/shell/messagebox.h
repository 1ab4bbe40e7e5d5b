#pragma once
// Shows the player's messages in message boxes: on the user-interface thread, never in
// the middle of a frame step, with playback held while a box is open, and, once the main
// window is up, each report at most once per recording so that a damaged file cannot bury
// the viewer in boxes (answers to the viewer's own doing are shown every time).

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <set>
#include <string>

namespace recplay {

class MainWindow;

class MessageBoxes {
public:
    // Installs itself as the message handler for the whole program.
    MessageBoxes();
    ~MessageBoxes();
    // The main window whose engine is held while a box is open (may stay null).
    void SetWindow(MainWindow* window) { window_ = window; }
    // Each recording load may show every text once again.
    void ForgetShown() { shown_.clear(); }

private:
    void Receive(const std::string& text, bool answer);
    void Show(const std::string& text, bool answer);
    // Shows the pending texts one after another, unless a box is open (it shows them when it
    // closes) or a frame step runs (a retry comes a little later).
    void ShowPending();
    void ShowNow(const QString& text);
    bool InFrameStep() const;

    MainWindow* window_ = nullptr;
    std::set<std::string> shown_;
    std::deque<QString> pending_;  // texts waiting for their box, oldest first
    bool showing_ = false;         // a box is open
    bool drainPosted_ = false;     // a call of ShowPending waits in the event queue
    // The calls this class queues go to it, so that none outlives the class.
    QObject context_;
    QTimer retry_;  // ShowPending again, after a frame step found running
};

}  // namespace recplay
