#pragma once
// The progress line of a long recpack job: frames done, speed against real time and the time
// left, rewritten in place on a terminal and silent otherwise.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace recplay {

// "12.3 kB", "1.4 MB": sizes in decimal units, as file managers show them.
std::string SizeText(int64_t bytes);
// "2:05": minutes and seconds.
std::string MinutesSecondsText(int64_t seconds);
// "0.4 s" under a minute, m:ss from a minute on.
std::string DurationText(double seconds);

class ProgressLine {
public:
    // Shown on err only when the file descriptor fd is a terminal.
    ProgressLine(std::ostream& err, int fd);
    ~ProgressLine();

    // A job of several passes over the same frames (a GIF's palette, then its pictures): the
    // updates that follow belong to pass `pass` (from 1) of `passes`, shown after label (none:
    // no label); the time left counts the passes still to come.
    void BeginPass(std::string label, int pass, int passes);
    // frames done of expected (0: unknown) in the current pass, and the seconds of media they
    // make.
    void Update(int64_t frames, int64_t expected, double mediaSeconds);
    // Ends the line (a newline once anything was shown), showing the last update first if
    // it was held back.
    void Finish();

private:
    void Show(std::chrono::steady_clock::time_point now);

    std::ostream& err_;
    bool shown_ = false;
    bool terminal_ = false;
    bool heldBack_ = false;  // an update came after the line last shown
    int64_t frames_ = 0, expected_ = 0;
    double mediaSeconds_ = 0;
    std::string label_;
    int pass_ = 1, passes_ = 1;
    size_t shownWidth_ = 0;  // of the text last shown, which a shorter one covers with spaces
    std::chrono::steady_clock::time_point start_, passStart_, last_;
};

// The last line of a command that wrote a file, on a terminal (as the progress line):
// "wrote WHAT: SIZE in TIME", with details in brackets when given. The time counts from the
// summary's making.
class WrittenSummary {
public:
    WrittenSummary(std::ostream& err, int fd);
    void Report(const std::string& what, int64_t bytes, const std::string& details = {}) const;
    // Reports the file at path with its size on disk.
    void ReportFile(const std::string& path, const std::string& details = {}) const;

private:
    std::ostream& err_;
    bool terminal_ = false;
    std::chrono::steady_clock::time_point start_;
};

class TemporaryOutput;

// The exit status of a command that a signal stopped.
inline constexpr int kStoppedStatus = 130;

// Says that output was not written because a signal stopped the command; gives
// kStoppedStatus.
int ReportStopped(const std::string& output, std::ostream& err);

// The end of a command that wrote output into a temporary file: when a signal asked it to stop,
// nothing is written (kStoppedStatus); else the file takes its name (1 when it cannot) and the
// summary line is shown (0).
int CommitOutput(TemporaryOutput& temporary, const std::string& output,
                 const WrittenSummary& summary, std::ostream& err,
                 const std::string& details = {});

// Set by SIGINT or SIGTERM while a StopOnSignal lives; the job checks it between steps.
class StopOnSignal {
public:
    StopOnSignal();
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
    static bool Requested();
};

}  // namespace recplay
