#pragma once
// How `recpack record` talks with the person: on a terminal, one progress line (time,
// frames, file size, late frames, a sound level meter) and the keys p (pause and resume)
// and q (end); everywhere, SIGUSR1 pauses and resumes and SIGINT or SIGTERM end the
// recording. Without a terminal nothing but notices is shown.

#include <termios.h>

#include <ostream>
#include <string>

#include "capture/recorder.h"
#include "tools/recpack/progressline.h"

namespace recplay {

class RecordConsole : public RecorderControl {
public:
    // Reads keys from `keys` and shows the progress line on `err` when they are terminals
    // (the file descriptors keysFd and errFd).
    RecordConsole(std::ostream& err, int keysFd, int errFd);
    ~RecordConsole() override;
    RecordConsole(const RecordConsole&) = delete;
    RecordConsole& operator=(const RecordConsole&) = delete;

    bool Terminal() const { return showing_; }
    int Descriptor() const override { return keysFd_; }
    Request Poll(bool readable) override;
    void Progress(const RecorderProgress& progress) override;
    void Notice(const std::string& text) override;
    // Ends the progress line.
    void Finish();

private:
    std::ostream& err_;
    int keysFd_ = -1;  // -1 when the keys do not come from a terminal
    int keyPauses_ = 0;  // p presses read but not yet handed over (several may come in one read)
    bool showing_ = false;
    bool lineShown_ = false;
    bool terminalChanged_ = false;
    termios savedTerminal_{};
    StopOnSignal stop_;
};

// The progress line's text: "0:42  420 frames  3.1 MB  2 late  sound [####      ]".
std::string ProgressText(const RecorderProgress& progress);

}  // namespace recplay
