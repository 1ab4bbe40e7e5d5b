/*
 * Formats sizes and durations for people and draws the progress and summary lines on stderr, but
 * only when the given descriptor is a terminal. ProgressLine keeps the latest counts and redraws
 * them in place with a carriage return, at most once every 200 ms. Finish draws any held-back
 * update before it ends the line. StopOnSignal installs a SIGINT and SIGTERM handler that only
 * sets a flag, and CommitOutput checks that flag before it commits a temporary output under its
 * final name.
 */
#include "tools/recpack/progressline.h"

#include "tools/recpack/outputfile.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iterator>

namespace recplay {

namespace {

// volatile sig_atomic_t lets the handler write the flag while ordinary code reads it; a single
// flag serves every StopOnSignal.
volatile std::sig_atomic_t stopRequested = 0;
// Filled by the constructor so the destructor can put back the handlers that were there before.
struct sigaction previousInt, previousTerm;

void OnStopSignal(int) {
    stopRequested = 1;
}

}  // namespace

std::string SizeText(int64_t bytes) {
    // Under 1000 bytes the exact count is shown, in the singular only for 1.
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
    double value = double(bytes) / 1000;
    int unit = 0;
    // A value of 999.95 or more would print as 1000.0, so it moves up a unit: 999,960 bytes gives
    // 999.96 kB, which becomes 1.0 MB. Past TB the value just grows.
    while (value >= 999.95 && unit + 1 < int(std::size(kUnits))) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Minutes are not wrapped into hours: 125 gives 2:05, 3725 gives 62:05.
std::string MinutesSecondsText(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string DurationText(double seconds) {
    // From 59.95 on, one decimal would print 60.0 s, so m:ss is used, rounded to the nearest
    // second: 59.96 gives 1:00, 89.5 gives 1:30.
    if (seconds >= 59.95) return MinutesSecondsText(static_cast<int64_t>(seconds + 0.5));
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// passStart_ starts with the job, so a job that never calls BeginPass measures its speed from
// construction.
ProgressLine::ProgressLine(std::ostream& err, int fd)
    : err_(err),
      terminal_(isatty(fd) == 1),
      start_(std::chrono::steady_clock::now()),
      passStart_(start_) {}

void ProgressLine::BeginPass(std::string label, int pass, int passes) {
    label_ = std::move(label);
    pass_ = pass;
    passes_ = passes;
    passStart_ = std::chrono::steady_clock::now();
}

ProgressLine::~ProgressLine() {
    Finish();
}

void ProgressLine::Update(int64_t frames, int64_t expected, double mediaSeconds) {
    // Off a terminal nothing is stored, and shown_ stays false, so Finish prints nothing either.
    if (!terminal_) return;
    frames_ = frames;
    expected_ = expected;
    mediaSeconds_ = mediaSeconds;
    const auto now = std::chrono::steady_clock::now();
    // An update within 200 ms of the last drawn one is only stored; the first update after
    // construction or Finish is drawn, because shown_ is false.
    heldBack_ = shown_ && now - last_ < std::chrono::milliseconds(200);
    if (!heldBack_) Show(now);
}

void ProgressLine::Show(std::chrono::steady_clock::time_point now) {
    last_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double passElapsed = std::chrono::duration<double>(now - passStart_).count();
    // Media seconds of this pass against wall time of this pass: 30 s of media in 10 s shows 3.0x.
    const double speed = passElapsed > 0 ? mediaSeconds_ / passElapsed : 0;
    char line[160];
    // When the expected count is unknown or already passed, only the frame count and speed are
    // shown.
    if (expected_ > 0 && frames_ > 0 && frames_ <= expected_) {
        // Every pass goes over the same frames: the work is counted in frames of all passes.
        const double done = double(pass_ - 1) * double(expected_) + double(frames_);
        // The whole elapsed time is scaled by the frames still to do over the frames done: pass 2
        // of 2, 100 expected, 50 done after 30 s gives done 150 and 30 × 50 / 150 = 10 s left.
        const double left = elapsed * (double(passes_) * double(expected_) - done) / done;
        std::snprintf(line, sizeof line, "frame %lld of %lld  %.1fx  %d:%02d left",
                      static_cast<long long>(frames_), static_cast<long long>(expected_), speed,
                      static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    } else {
        std::snprintf(line, sizeof line, "frame %lld  %.1fx", static_cast<long long>(frames_),
                      speed);
    }
    std::string text = label_.empty() ? std::string(line) : label_ + ": " + line;
    const size_t width = text.size();
    // A shorter line covers what is left of the longer one before it.
    text.resize(std::max(width, shownWidth_) + 2, ' ');
    // The unpadded width is kept, since the padding is blank and needs no covering.
    shownWidth_ = width;
    err_ << '\r' << text << std::flush;
    shown_ = true;
    heldBack_ = false;
}

void ProgressLine::Finish() {
    if (!shown_) return;
    // The last stored counts are drawn so the final line is not up to 200 ms out of date.
    if (heldBack_) Show(std::chrono::steady_clock::now());
    err_ << "\n" << std::flush;
    shown_ = false;
}

WrittenSummary::WrittenSummary(std::ostream& err, int fd)
    : err_(err), terminal_(isatty(fd) == 1), start_(std::chrono::steady_clock::now()) {}

void WrittenSummary::Report(const std::string& what, int64_t bytes,
                            const std::string& details) const {
    // Off a terminal no summary is printed, as with the progress line.
    if (!terminal_) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    err_ << "wrote " << what << ": " << SizeText(bytes) << " in " << DurationText(seconds);
    if (!details.empty()) err_ << " (" << details << ")";
    err_ << "\n" << std::flush;
}

void WrittenSummary::ReportFile(const std::string& path, const std::string& details) const {
    struct stat s {};
    // When stat fails, a size of 0 bytes is reported instead of an error.
    Report(path, stat(path.c_str(), &s) == 0 ? static_cast<int64_t>(s.st_size) : 0, details);
}

StopOnSignal::StopOnSignal() {
    // Cleared so a stop left over from an earlier job does not end this one.
    stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    // sa_flags stays zero, so a system call interrupted by the handler is not restarted.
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

int ReportStopped(const std::string& output, std::ostream& err) {
    err << "stopped: " << output << " was not written\n";
    return kStoppedStatus;
}

int CommitOutput(TemporaryOutput& temporary, const std::string& output,
                 const WrittenSummary& summary, std::ostream& err, const std::string& details) {
    // A stop at any time before this point leaves the temporary file uncommitted and gives status
    // 130.
    if (StopOnSignal::Requested()) return ReportStopped(output, err);
    if (!temporary.Commit(err)) return 1;
    // The size reported is read from disk after the commit.
    summary.ReportFile(output, details);
    return 0;
}

}  // namespace recplay
