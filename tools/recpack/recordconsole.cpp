/*
 * Turns the terminal and signals into recorder requests and shows progress. The constructor
 * installs a SIGUSR1 handler that counts pause toggles and, when the keys come from a terminal,
 * switches it to unechoed key-at-a-time reads that never block. Poll answers with one request per
 * call, and a stop comes first. Progress redraws a single line in place, and Notice and Finish end
 * that line before other text follows. The destructor restores the terminal settings and the
 * previous SIGUSR1 handler.
 */
#include "tools/recpack/recordconsole.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>

#include "tools/recpack/progressline.h"

namespace recplay {

namespace {

// The handler only increments this; Poll takes one toggle per call, so several signals between
// polls each give their own pause or resume.
volatile std::sig_atomic_t pauseToggles = 0;
struct sigaction previousUsr1;

void OnPauseSignal(int) {
    pauseToggles = pauseToggles + 1;
}

// The meter's length in characters, and the level it starts at: -60 dBFS.
constexpr int kMeterCells = 10;
constexpr double kMeterFloorDb = -60;

}  // namespace

std::string ProgressText(const RecorderProgress& p) {
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(p.recorded).count();
    std::string line = MinutesSecondsText(seconds) + "  " + std::to_string(p.frames) + " frames  " +
                       SizeText(p.bytes) + "  " + std::to_string(p.late) + " late";
    if (p.sound) {
        // Peak 0.1 gives -20 dB, and (-20 + 60) / 60 * 10 = 6.67 rounds to 7 cells. A peak of 0
        // gives the floor and 0 cells, and a peak above 1 is clamped to 10.
        const double db = p.soundPeak > 0 ? 20 * std::log10(p.soundPeak) : kMeterFloorDb;
        const int cells = std::clamp(
            static_cast<int>(std::lround((db - kMeterFloorDb) / -kMeterFloorDb * kMeterCells)), 0,
            kMeterCells);
        line += "  sound [" + std::string(static_cast<size_t>(cells), '#') +
                std::string(static_cast<size_t>(kMeterCells - cells), ' ') + "]";
    }
    if (p.paused) line += "  paused (p resumes)";
    return line;
}

RecordConsole::RecordConsole(std::ostream& err, int keysFd, int errFd)
    : err_(err), showing_(isatty(errFd) == 1) {
    // Cleared so that toggles counted for an earlier console are not handed to this one.
    pauseToggles = 0;
    struct sigaction action {};
    action.sa_handler = OnPauseSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &previousUsr1);
    if (isatty(keysFd) == 1 && tcgetattr(keysFd, &savedTerminal_) == 0) {
        // Keys one at a time, not shown; Ctrl+C still sends SIGINT.
        termios raw = savedTerminal_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // With VMIN and VTIME both 0, read returns at once with whatever is waiting, possibly
        // nothing, so Poll never blocks.
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(keysFd, TCSANOW, &raw) == 0) {
            // keysFd_ stays -1 unless the raw mode took effect, so Poll reads no keys and the
            // destructor restores nothing.
            terminalChanged_ = true;
            keysFd_ = keysFd;
        }
    }
}

RecordConsole::~RecordConsole() {
    Finish();
    if (terminalChanged_) tcsetattr(keysFd_, TCSANOW, &savedTerminal_);
    sigaction(SIGUSR1, &previousUsr1, nullptr);
}

RecorderControl::Request RecordConsole::Poll(bool readable) {
    if (StopOnSignal::Requested()) return Request::Stop;
    if (pauseToggles > 0) {
        pauseToggles = pauseToggles - 1;
        return Request::PauseOrResume;
    }
    if (readable && keysFd_ >= 0) {
        char keys[16];
        // A failed read (-1) or an empty one (0) leaves the loop below without running.
        const ssize_t n = read(keysFd_, keys, sizeof keys);
        for (ssize_t i = 0; i < n; ++i) {
            if (keys[i] == 'q' || keys[i] == 'Q') return Request::Stop;
            // Counted rather than returned, so a q later in the same read still stops; the p
            // presses are handed out one per call.
            if (keys[i] == 'p' || keys[i] == 'P') ++keyPauses_;
        }
    }
    if (keyPauses_ > 0) {
        --keyPauses_;
        return Request::PauseOrResume;
    }
    return Request::None;
}

void RecordConsole::Progress(const RecorderProgress& progress) {
    if (!showing_) return;
    // The carriage return goes back to the line's start, and ESC [K erases what a longer earlier
    // line left.
    err_ << "\r" << ProgressText(progress) << "\033[K" << std::flush;
    lineShown_ = true;
}

void RecordConsole::Notice(const std::string& text) {
    // Ends an unfinished progress line so the notice starts on its own line; the next Progress
    // draws a fresh line below.
    if (lineShown_) err_ << "\n";
    lineShown_ = false;
    err_ << "recpack record: " << text << "\n" << std::flush;
}

void RecordConsole::Finish() {
    if (lineShown_) err_ << "\n" << std::flush;
    lineShown_ = false;
}

}  // namespace recplay
