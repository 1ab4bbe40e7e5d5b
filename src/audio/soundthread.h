#pragma once
// The sound thread: it waits for a decode request of the wave output, has the audio
// decoder produce the next chunk, hands the chunk over and signals that the request is
// done. It runs below normal priority from start-up until it is stopped at shutdown,
// before the objects it touches are destroyed.

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "audio/audiotrackdecoder.h"
#include "audio/waveoutput.h"
#include "platform/autoresetevent.h"

namespace recplay {

// Decoded sound, one chunk at a time (the audio decoder, or a stand-in in tests).
class ChunkSource {
public:
    virtual ~ChunkSource() = default;
    // Sound thread. The next chunk of PCM; nothing at the end of the track or on an error.
    virtual std::optional<std::vector<uint8_t>> DecodeNext() = 0;
};

// The audio decoder as a chunk source.
class DecoderChunks : public ChunkSource {
public:
    explicit DecoderChunks(AudioTrackDecoder& decoder) : decoder_(decoder) {}
    std::optional<std::vector<uint8_t>> DecodeNext() override { return decoder_.DecodeNext(); }

private:
    AudioTrackDecoder& decoder_;
};

// One turn of the sound thread: waits for requestEvent; unless stop is set by then, serves
// the request (source decodes one chunk for output; either may be null) and sets
// doneEvent. False when stop was found.
bool ServeSoundRequest(AutoResetEvent& requestEvent, AutoResetEvent& doneEvent,
                       const std::atomic<bool>& stop, WaveOutput* output,
                       ChunkSource* source);

// The thread that serves the wave output's decode requests.
class SoundThread {
public:
    // Starts running at once.
    SoundThread(AutoResetEvent& requestEvent, AutoResetEvent& doneEvent,
                   WaveOutput* output, ChunkSource* source);
    // Stops the thread.
    ~SoundThread();
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    // Sets the stop flag, makes one more request to wake the thread, and waits until it
    // has ended (a decode under way finishes first). Nothing the second time.
    void Stop();

private:
    void Execute();

    AutoResetEvent& requestEvent_;
    AutoResetEvent& doneEvent_;
    WaveOutput* output_;
    ChunkSource* source_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace recplay
