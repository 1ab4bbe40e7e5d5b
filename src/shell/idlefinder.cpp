#include "idlefinder.h"

#include "platform/messages.h"
#include "platform/stream.h"

namespace recplay {

IdleFinder::IdleFinder(Found found) : handoff_(std::move(found)) {}

IdleFinder::~IdleFinder() {
    Stop();
}

void IdleFinder::Stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    handoff_.Drop();  // a result put and not yet taken is of the search stopped
}

void IdleFinder::Start(std::shared_ptr<const SameFile> file, const IdleRecording& recording,
                       std::optional<IdleSoundTrack> sound, int32_t minimumMs) {
    Stop();
    if (!file) return;
    thread_ = std::jthread(
        [this, file = std::move(file), recording, sound = std::move(sound), minimumMs](std::stop_token stop) {
            // The player has opened this track and reports its faults itself.
            QuietMessagesOnThisThread quiet;
            auto stretches =
                FindIdleStretches(file->Path(), recording, sound ? &*sound : nullptr, minimumMs, stop);
            if (!stop.stop_requested()) handoff_.Put(std::move(stretches));
        });
}

}  // namespace recplay
