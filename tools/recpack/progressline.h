#pragma once
// The progress line of a long recpack job: frames done, speed against real time and the time
// left, rewritten in place on a terminal and silent otherwise.

#include <chrono>
#include <cstdint>
#include <ostream>

namespace recplay {

class ProgressLine {
public:
    // Shown on err only when the file descriptor fd is a terminal.
    ProgressLine(std::ostream& err, int fd);
    ~ProgressLine();

    // frames done of expected (0: unknown), and the seconds of media they make.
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
    std::chrono::steady_clock::time_point start_, last_;
};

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
