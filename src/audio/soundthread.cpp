#include "soundthread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace recplay {

namespace {
// How far below the process's priority the sound thread runs (in nice steps).
constexpr int kBelowNormal = 2;

// Lowers the calling thread's priority; best effort (Linux keeps a nice value per thread).
void LowerThreadPriority() {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0) return;
    setpriority(PRIO_PROCESS, tid, nice + kBelowNormal);
}
}  // namespace

bool ServeSoundRequest(AutoResetEvent& requestEvent, AutoResetEvent& doneEvent,
                       const std::atomic<bool>& stop, WaveOutput* output,
                       ChunkSource* source) {
    requestEvent.Wait();
    if (stop.load()) return false;
    if (output == nullptr) {
        doneEvent.Set();
        return true;
    }
    // A wake-up left over from a request served already asks for nothing.
    const auto request = output->BeginRequest();
    if (!request) return true;
    if (source != nullptr) {
        if (auto chunk = source->DecodeNext()) output->AcceptChunk(std::move(*chunk), *request);
    }
    output->EndRequest(*request);
    doneEvent.Set();
    return true;
}

SoundThread::SoundThread(AutoResetEvent& requestEvent, AutoResetEvent& doneEvent,
                               WaveOutput* output, ChunkSource* source)
    : requestEvent_(requestEvent),
      doneEvent_(doneEvent),
      output_(output),
      source_(source),
      thread_([this] { Execute(); }) {}

SoundThread::~SoundThread() {
    Stop();
}

void SoundThread::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    requestEvent_.Set();
    thread_.join();
}

void SoundThread::Execute() {
    LowerThreadPriority();
    while (ServeSoundRequest(requestEvent_, doneEvent_, stop_, output_, source_)) {
    }
}

}  // namespace recplay
