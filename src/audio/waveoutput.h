#pragma once
// The wave output: two one-second buffers take turns on the sound device and are refilled
// on the user-interface thread from two chunk slots, which the sound thread fills with
// decoded PCM on request. It also keeps the audio clock.
//
// Threads: every operation runs on the user-interface thread except BeginRequest,
// AcceptChunk and EndRequest, which the sound thread runs while it serves a request. The
// slots, the request bookkeeping and the decoding flag are shared under one mutex, never
// held while decoding. Open first waits until no earlier request is waiting or being
// served; and a request carries the generation of the playback it was made for (every Open
// and Close starts a new one), a chunk decoded for an older generation being thrown away.
// So nothing asked for before an Open ends up in the slots that Open fills.

#include <QObject>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "container/waveformat.h"
#include "platform/autoresetevent.h"
#include "platform/waveout.h"

namespace recplay {

// Two one-second sound buffers fed from decoded chunks, and the audio clock.
class WaveOutput {
public:
    // A request as the sound thread took it.
    struct Request {
        uint64_t generation = 0;
        uint64_t serial = 0;
    };

    // The events are shared with the sound thread; device is the sound output (the
    // machine's own when null).
    WaveOutput(AutoResetEvent& requestEvent, AutoResetEvent& doneEvent,
                      std::unique_ptr<WaveOut> device = nullptr);
    ~WaveOutput();
    WaveOutput(const WaveOutput&) = delete;
    WaveOutput& operator=(const WaveOutput&) = delete;

    // Has the sound thread decode two chunks from the decoder's position (the caller has
    // set it to startMs) and opens the device for format, with notices to window. False
    // when the format cannot be played, nothing was decoded, or no device opens; the
    // decoded chunks then stay in their slots.
    bool Open(const WaveFormat& format, QObject* window, int32_t startMs);
    // Queues the two buffers; the clock starts. False only when not even the first buffer
    // can be queued.
    bool Start();
    // Stops and closes the device and empties the slots; nothing when the device is not
    // open (never opened, or its Open failed).
    void Close();
    // A completion notice for header: refills the buffer and queues it again. False when
    // the buffer is not queued again (a header of an earlier opening, closed, or no sound
    // left).
    bool RefillBuffer(WaveHeader* header);
    // A completion notice that is not to be acted on (the recording has no sound now):
    // the clock and the buffers are left alone; a header of an earlier opening is freed.
    void DropNotice(WaveHeader* header);
    // The audio clock in milliseconds of the track: startMs + 1000 × buffers completed since
    // Start + the milliseconds since the latest completion or submission, the played time
    // times the speed when the sound is time-stretched.
    int32_t PlayedMs() const;
    // The speed the next Open plays at (its chunks come time-stretched to it): each
    // one-second buffer then holds speed seconds of the track.
    void SetSpeed(double speed) { speed_ = speed; }
    // Waits, 10 ms at a time, until no request is pending or being served. Afterwards the
    // decoder is not in use until the next request.
    void WaitIdle();

    // Sound thread. Takes the request that woke it; nothing when the wake-up belongs to a
    // request that was already taken. Sets decoding.
    std::optional<Request> BeginRequest();
    // Sound thread. Stores a chunk decoded for request in the first empty slot; dropped when
    // the request is from an earlier generation, when both slots are full, or when empty.
    void AcceptChunk(std::vector<uint8_t> chunk, const Request& request);
    // Sound thread. The request is served: clears decoding (the caller then sets doneEvent).
    void EndRequest(const Request& request);

    // For tests: whether sound is streaming, and how many buffers are on the device now
    // (written, their notices not seen yet).
    bool Active() const { return active_ == 1; }
    int QueuedBuffers() const { return int{queued_[0]} + int{queued_[1]}; }

private:
    // Asks the sound thread for one chunk; returns the request's serial.
    uint64_t MakeRequest();
    // Frees both slots and starts a new generation. Called with mutex_ held.
    void ClearSlotsLocked();
    // Hands the headers of the current opening to retired_ (those with a notice still to
    // come) or frees them; frees the buffers.
    void ReleaseBuffers();
    // Which of the current headers this is: 0, 1 or −1.
    int HeaderIndex(const WaveHeader* header) const;
    // Frees header when it belongs to an earlier opening; true when it did.
    bool FreeRetired(const WaveHeader* header);
    // Fills buffer i from the slots (steps 5 to 7 of a refill); false when nothing is left
    // to play in it.
    bool FillBuffer(int i);

    AutoResetEvent& requestEvent_;
    AutoResetEvent& doneEvent_;
    std::unique_ptr<WaveOut> device_;

    // User-interface thread only.
    int32_t active_ = 0;
    std::array<std::vector<uint8_t>, 2> buffers_;
    std::array<std::unique_ptr<WaveHeader>, 2> headers_;
    std::array<bool, 2> queued_{};  // written to the device, its notice not seen yet
    // Headers of earlier openings whose notices have not arrived yet.
    std::vector<std::unique_ptr<WaveHeader>> retired_;
    WaveFormat format_;
    int32_t bufferBytes_ = 0;
    int32_t completedBuffers_ = 0;
    int32_t startMs_ = 0;
    uint32_t lastTick_ = 0;
    double speed_ = 1.0;

    int current_ = -1;      // the slot being played, or −1
    int64_t chunkPos_ = 0;  // bytes of the current chunk copied so far

    // Shared with the sound thread.
    mutable std::mutex mutex_;
    std::array<std::vector<uint8_t>, 2> chunks_;  // the slots; empty vector = empty slot
    bool decoding_ = false;                       // a request is being served
    bool requested_ = false;                      // a request is waiting to be taken
    uint64_t generation_ = 0;                     // the playback chunks are decoded for now
    uint64_t requestGeneration_ = 0;              // the generation of the waiting request
    uint64_t requestSerial_ = 0;                  // serial of the latest request made
    uint64_t servedSerial_ = 0;                   // serial of the latest request served
};

}  // namespace recplay
