#pragma once
// Shows the player's messages in message boxes: on the user-interface thread, never in
// the middle of a frame step, with playback held while a box is open, and, once the main
// window is up, each text at most once per recording so that a damaged file cannot bury
// the viewer in boxes.

#include <QString>
#include <set>
#include <string>

namespace recplay {

class TPlayForm;

class MessageBoxes {
public:
    // Installs itself as the message handler for the whole program.
    MessageBoxes();
    ~MessageBoxes();
    // The main window whose engine is held while a box is open (may stay null).
    void SetWindow(TPlayForm* window) { window_ = window; }
    // Each recording load may show every text once again.
    void ForgetShown() { shown_.clear(); }

private:
    void Show(const std::string& text);
    void ShowNow(const QString& text);

    TPlayForm* window_ = nullptr;
    std::set<std::string> shown_;
    bool showing_ = false;
};

}  // namespace recplay
