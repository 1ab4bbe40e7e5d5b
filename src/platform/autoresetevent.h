#pragma once
// An unnamed auto-reset event: the stand-in for the two events that hand decoding work
// between the wave output and the sound thread. It starts unsignalled; Set signals it, and
// one Wait that sees the signal consumes it. Setting an event that is already signalled
// changes nothing: signals do not add up.

#include <condition_variable>
#include <mutex>

namespace recplay {

// A signal that releases exactly one waiter and then resets itself.
class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    // Signals the event: releases one waiting thread, or the next one to wait.
    void Set();
    // Clears a signal that no one has taken yet.
    void Reset();
    // Waits for the signal without a time limit and takes it.
    void Wait();
    // Waits at most timeoutMs milliseconds; true when the signal came (and was taken).
    bool Wait(int timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool set_ = false;
};

}  // namespace recplay
