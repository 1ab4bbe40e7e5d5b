#include "waveoutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/audiotrack.h"
#include "platform/clock.h"

namespace recplay {

namespace {
// Open polls the sound thread this often while it finishes a request.
constexpr int kIdlePollMs = 10;
}  // namespace

WaveOutput::WaveOutput(AutoResetEvent& requestEvent, AutoResetEvent& doneEvent,
                                     std::unique_ptr<WaveOut> device)
    : requestEvent_(requestEvent),
      doneEvent_(doneEvent),
      device_(device ? std::move(device) : MakeSdlWaveOut()) {}

WaveOutput::~WaveOutput() {
    Close();
}

bool WaveOutput::Open(const WaveFormat& format, QObject* window, int32_t startMs) {
    // A device left open by an Open without Start goes first.
    if (device_->IsOpen()) Close();
    startMs_ = startMs;
    format_ = format;
    // Each buffer holds exactly one second of the device's sound, or the clock would lie.
    if (!IsPlayablePcmFormat(format) ||
        format.nAvgBytesPerSec != format.nSamplesPerSec * format.nBlockAlign) {
        active_ = 0;
        return false;
    }
    WaitIdle();
    {
        std::lock_guard lock(mutex_);
        ClearSlotsLocked();
    }
    current_ = -1;
    chunkPos_ = 0;
    // Two chunks in a row, the first from the decoder's seek time.
    for (int pass = 0; pass < 2; ++pass) {
        doneEvent_.Reset();
        const uint64_t serial = MakeRequest();
        for (;;) {
            doneEvent_.Wait();
            std::lock_guard lock(mutex_);
            if (servedSerial_ >= serial) break;
        }
    }
    {
        std::lock_guard lock(mutex_);
        current_ = chunks_[0].empty() ? -1 : 0;
    }
    ReleaseBuffers();
    if (current_ >= 0) {
        bufferBytes_ = static_cast<int32_t>(format.nAvgBytesPerSec);
        for (size_t i = 0; i < 2; ++i) {
            buffers_[i].assign(static_cast<size_t>(bufferBytes_), 0);
            headers_[i] = std::make_unique<WaveHeader>();
            headers_[i]->data = buffers_[i].data();
            headers_[i]->bufferLength = bufferBytes_;
            queued_[i] = false;
        }
        const WavePcmFormat pcm{format.nChannels, static_cast<int>(format.nSamplesPerSec),
                                format.wBitsPerSample};
        if (device_->Open(pcm, window)) return true;
    }
    active_ = 0;
    ReleaseBuffers();
    return false;
}

bool WaveOutput::Start() {
    if (!device_->IsOpen() || !headers_[0]) return false;
    active_ = 1;
    if (!RefillBuffer(headers_[0].get())) {
        Close();
        return false;
    }
    // When the first buffer used up the first chunk, the second one needs the chunk just
    // asked for.
    WaitIdle();
    // A track that fits in the first buffer leaves the second one unqueued.
    RefillBuffer(headers_[1].get());
    // The clock starts when the second buffer was offered (its refill stamped lastTick_).
    completedBuffers_ = 0;
    return true;
}

void WaveOutput::Close() {
    if (active_ == 0 && !device_->IsOpen()) return;
    active_ = 0;
    // Hands the queued buffers back; their notices arrive later and find active_ at 0, or
    // find their headers retired by the next Open.
    device_->Close();
    for (auto& b : buffers_) std::vector<uint8_t>().swap(b);
    {
        std::lock_guard lock(mutex_);
        ClearSlotsLocked();
    }
    current_ = -1;
    chunkPos_ = 0;
}

bool WaveOutput::RefillBuffer(WaveHeader* header) {
    const int i = HeaderIndex(header);
    if (i < 0) {
        // A notice of an earlier opening: freed, and the clock stays where it is.
        FreeRetired(header);
        return false;
    }
    queued_[static_cast<size_t>(i)] = false;
    ++completedBuffers_;
    lastTick_ = GetTickCount();
    if (active_ != 1) return false;
    if (!FillBuffer(i)) return false;
    if (!device_->Write(header)) return false;
    queued_[static_cast<size_t>(i)] = true;
    return true;
}

void WaveOutput::DropNotice(WaveHeader* header) {
    const int i = HeaderIndex(header);
    if (i >= 0)
        queued_[static_cast<size_t>(i)] = false;
    else
        FreeRetired(header);
}

bool WaveOutput::FillBuffer(int i) {
    uint8_t* out = buffers_[static_cast<size_t>(i)].data();
    const int64_t size = bufferBytes_;
    const uint8_t silence = format_.wBitsPerSample == 8 ? 0x80 : 0x00;
    bool request = false;
    {
        std::lock_guard lock(mutex_);
        if (current_ < 0) return false;
        std::vector<uint8_t>& chunk = chunks_[static_cast<size_t>(current_)];
        const int64_t chunkBytes = static_cast<int64_t>(chunk.size());
        if (chunkPos_ + size < chunkBytes) {
            std::memcpy(out, chunk.data() + chunkPos_, static_cast<size_t>(size));
            chunkPos_ += size;
            return true;
        }
        // The current chunk ends inside this buffer: its tail, then the other slot's chunk.
        const int64_t tail = chunkBytes - chunkPos_;
        std::memcpy(out, chunk.data() + chunkPos_, static_cast<size_t>(tail));
        std::vector<uint8_t>().swap(chunk);
        current_ = 1 - current_;
        chunkPos_ = 0;
        const std::vector<uint8_t>& next = chunks_[static_cast<size_t>(current_)];
        int64_t filled = tail;
        if (next.empty()) {
            // Nothing follows (yet): the tail is played whole, silence after it.
            current_ = -1;
            if (tail == 0) return false;
        } else {
            const int64_t n = std::min(size - tail, static_cast<int64_t>(next.size()));
            std::memcpy(out + tail, next.data(), static_cast<size_t>(n));
            chunkPos_ = n;
            filled += n;
            request = true;
        }
        std::memset(out + filled, silence, static_cast<size_t>(size - filled));
    }
    // The slot just emptied gets the next chunk.
    if (request) MakeRequest();
    return true;
}

int32_t WaveOutput::PlayedMs() const {
    const uint32_t sinceLast = GetTickCount() - lastTick_;
    const uint32_t played = 1000u * static_cast<uint32_t>(completedBuffers_) + sinceLast;
    if (speed_ != 1.0)
        return static_cast<int32_t>(startMs_ + static_cast<int64_t>(std::llround(played * speed_)));
    return static_cast<int32_t>(static_cast<uint32_t>(startMs_) + played);
}

void WaveOutput::WaitIdle() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!requested_ && !decoding_) return;
        }
        Sleep(kIdlePollMs);
    }
}

uint64_t WaveOutput::MakeRequest() {
    uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        requested_ = true;
        requestGeneration_ = generation_;
        serial = ++requestSerial_;
    }
    requestEvent_.Set();
    return serial;
}

std::optional<WaveOutput::Request> WaveOutput::BeginRequest() {
    std::lock_guard lock(mutex_);
    if (!requested_) return std::nullopt;
    requested_ = false;
    decoding_ = true;
    return Request{requestGeneration_, requestSerial_};
}

void WaveOutput::AcceptChunk(std::vector<uint8_t> chunk, const Request& request) {
    if (chunk.empty()) return;
    std::lock_guard lock(mutex_);
    if (request.generation != generation_) return;
    for (auto& slot : chunks_) {
        if (slot.empty()) {
            slot = std::move(chunk);
            return;
        }
    }
}

void WaveOutput::EndRequest(const Request& request) {
    std::lock_guard lock(mutex_);
    decoding_ = false;
    servedSerial_ = std::max(servedSerial_, request.serial);
}

void WaveOutput::ClearSlotsLocked() {
    for (auto& slot : chunks_) std::vector<uint8_t>().swap(slot);
    ++generation_;
}

void WaveOutput::ReleaseBuffers() {
    for (size_t i = 0; i < 2; ++i) {
        if (headers_[i] && queued_[i]) retired_.push_back(std::move(headers_[i]));
        headers_[i].reset();
        queued_[i] = false;
        std::vector<uint8_t>().swap(buffers_[i]);
    }
}

int WaveOutput::HeaderIndex(const WaveHeader* header) const {
    if (header == nullptr) return -1;
    for (int i = 0; i < 2; ++i)
        if (headers_[static_cast<size_t>(i)].get() == header) return i;
    return -1;
}

bool WaveOutput::FreeRetired(const WaveHeader* header) {
    const auto it = std::find_if(retired_.begin(), retired_.end(),
                                 [header](const auto& h) { return h.get() == header; });
    if (it == retired_.end()) return false;
    retired_.erase(it);
    return true;
}

}  // namespace recplay
