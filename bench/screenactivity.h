#pragma once
// Activity on an X screen for the recording benchmarks, the same every run: a still desktop;
// typical work (a terminal scrolling text, the pointer moving, a window dragged now and
// then); or a video playing full screen (every pixel changes every frame).

#include <atomic>
#include <string>
#include <thread>

namespace recplay::bench {

enum class Activity { Still, Typical, FullScreenVideo };

class ScreenActivity {
public:
    // Draws the desktop at once, then keeps the activity going on a thread of its own until
    // destroyed.
    ScreenActivity(const std::string& display, int width, int height, Activity activity);
    ~ScreenActivity();
    ScreenActivity(const ScreenActivity&) = delete;
    ScreenActivity& operator=(const ScreenActivity&) = delete;
    bool Ok() const { return ok_; }

private:
    void Run();

    std::string display_;
    int width_, height_;
    Activity activity_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace recplay::bench
