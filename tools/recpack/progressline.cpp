#include "tools/recpack/progressline.h"

#include <unistd.h>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace recplay {

namespace {

volatile std::sig_atomic_t stopRequested = 0;
struct sigaction previousInt, previousTerm;

void OnStopSignal(int) {
    stopRequested = 1;
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& err, int fd)
    : err_(err), terminal_(isatty(fd) == 1), start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() {
    Finish();
}

void ProgressLine::Update(int64_t frames, int64_t expected, double mediaSeconds) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double speed = elapsed > 0 ? mediaSeconds / elapsed : 0;
    char line[160];
    if (expected > 0 && frames > 0 && frames <= expected) {
        const double left = elapsed * double(expected - frames) / double(frames);
        std::snprintf(line, sizeof line, "\rframe %lld of %lld  %.1fx  %d:%02d left   ",
                      static_cast<long long>(frames), static_cast<long long>(expected), speed,
                      static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    } else {
        std::snprintf(line, sizeof line, "\rframe %lld  %.1fx   ", static_cast<long long>(frames),
                      speed);
    }
    err_ << line << std::flush;
    shown_ = true;
}

void ProgressLine::Finish() {
    if (shown_) err_ << "\n" << std::flush;
    shown_ = false;
}

StopOnSignal::StopOnSignal() {
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

StopOnSignal::~StopOnSignal() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

bool StopOnSignal::Requested() {
    return stopRequested != 0;
}

}  // namespace recplay
