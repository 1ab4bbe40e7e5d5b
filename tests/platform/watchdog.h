#pragma once
// A guard for tests whose failure mode is a hang: if it is still armed after the time
// limit, it names the test step and aborts the program instead of leaving it stuck.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace recplay::test {

// Aborts the test program when not destroyed within the limit.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(60))
        : what_(std::move(what)), thread_([this, limit] { Watch(limit); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            disarmed_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, limit, [this] { return disarmed_; })) return;
        std::fprintf(stderr, "watchdog: hung in \"%s\"\n", what_.c_str());
        std::abort();
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    std::thread thread_;
};

}  // namespace recplay::test
