#pragma once
// The search for a recording's idle stretches (video/idlestretches) on a worker thread of
// its own.
//
// Threads: Start and the destructor run on the user-interface thread; the worker reads
// through its own stream, its own audio decoder and its own codec manager, and hands the
// stretches back through a Handoff. Nothing else is shared.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/handoff.h"
#include "video/idlestretches.h"

namespace recplay {

class SameFile;

// Finds a recording's idle stretches on a thread of its own.
class IdleFinder {
public:
    // Found: on the user-interface thread, the stretches of the recording last started.
    using Found = std::function<void(std::vector<IdleStretch>)>;
    explicit IdleFinder(Found found);
    // Stops a search under way; its result is dropped.
    ~IdleFinder();
    IdleFinder(const IdleFinder&) = delete;
    IdleFinder& operator=(const IdleFinder&) = delete;

    // Starts the search of a recording of file (kept open for the search: it reads the
    // file that was loaded whatever is done to its name); one under way is stopped and
    // dropped first.
    void Start(std::shared_ptr<const SameFile> file, const IdleRecording& recording,
               std::optional<IdleSoundTrack> sound, int32_t minimumMs);
    // Stops a search under way (another recording loads).
    void Stop();

private:
    Handoff<std::vector<IdleStretch>> handoff_;
    std::jthread thread_;
};

}  // namespace recplay
