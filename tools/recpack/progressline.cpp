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
    frames_ = frames;
    expected_ = expected;
    mediaSeconds_ = mediaSeconds;
    const auto now = std::chrono::steady_clock::now();
    heldBack_ = shown_ && now - last_ < std::chrono::milliseconds(200);
    if (!heldBack_) Show(now);
}

void ProgressLine::Show(std::chrono::steady_clock::time_point now) {
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double speed = elapsed > 0 ? mediaSeconds_ / elapsed : 0;
    char line[160];
    if (expected_ > 0 && frames_ > 0 && frames_ <= expected_) {
        const double left = elapsed * double(expected_ - frames_) / double(frames_);
        std::snprintf(line, sizeof line, "\rframe %lld of %lld  %.1fx  %d:%02d left   ",
                      static_cast<long long>(frames_), static_cast<long long>(expected_), speed,
                      static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    } else {
        std::snprintf(line, sizeof line, "\rframe %lld  %.1fx   ", static_cast<long long>(frames_),
                      speed);
    }
    err_ << line << std::flush;
    shown_ = true;
    heldBack_ = false;
}

void ProgressLine::Finish() {
    if (!shown_) return;
    if (heldBack_) Show(std::chrono::steady_clock::now());
    err_ << "\n" << std::flush;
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
