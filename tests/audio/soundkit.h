#pragma once
// Stand-ins for the sound tests: a track of known PCM handed out in chunks (optionally held
// at a gate), a sound device that only records what it is given, and a receiver that
// passes completion notices to a wave output as the main window does.

#include <QObject>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/waveoutput.h"
#include "audio/soundthread.h"
#include "platform/waveout.h"
#include "platform/windowmessages.h"

namespace recplay::test {

// Track byte p: never 0 (the silence of 16-bit sound) and unlike its neighbours.
inline uint8_t TrackByte(int64_t p) {
    return static_cast<uint8_t>(1 + (p * 7 + p / 251) % 251);
}

inline std::vector<uint8_t> TrackBytes(int64_t from, int64_t to) {
    std::vector<uint8_t> out;
    for (int64_t p = from; p < to; ++p) out.push_back(TrackByte(p));
    return out;
}

// A track of TrackByte PCM cut into chunks: the given sizes in turn, then `repeat` for
// the rest, until `length` bytes are handed out. A test may close the gate to hold the
// sound thread inside DecodeNext.
class FakeTrack : public ChunkSource {
public:
    FakeTrack(std::vector<int64_t> sizes, int64_t length, int64_t repeat = 0)
        : sizes_(std::move(sizes)), length_(length), repeat_(repeat) {}

    std::optional<std::vector<uint8_t>> DecodeNext() override {
        std::unique_lock lock(mutex_);
        ++calls_;
        inside_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        inside_ = false;
        int64_t n = next_ < sizes_.size() ? sizes_[next_] : repeat_;
        ++next_;
        n = std::min(n, length_ - position_);
        if (n <= 0) return std::nullopt;
        auto chunk = TrackBytes(position_, position_ + n);
        position_ += n;
        return chunk;
    }
    // Where the next chunk starts (the caller waits until the decoder is idle first).
    void Seek(int64_t position) {
        std::lock_guard lock(mutex_);
        position_ = position;
    }
    void SetGate(bool open) {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    // Waits until a decode is held at the closed gate.
    void WaitHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    int Calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int64_t> sizes_;
    size_t next_ = 0;
    int64_t length_;
    int64_t repeat_;
    int64_t position_ = 0;
    bool open_ = true;
    bool inside_ = false;
    int calls_ = 0;
};

// What a FakeWaveOut was given; kept by the test while the wave output owns the device.
struct FakeDeviceLog {
    bool openResult = true;
    bool open = false;
    int opens = 0;
    int resets = 0;
    std::vector<std::vector<uint8_t>> written;  // each buffer's bytes when it was written
    std::deque<WaveHeader*> queued;             // written, no notice yet
    std::vector<WaveHeader*> handedBack;        // returned by the latest reset
};

// A device that plays nothing: the test decides when a buffer is done.
class FakeWaveOut : public WaveOut {
public:
    explicit FakeWaveOut(std::shared_ptr<FakeDeviceLog> log) : log_(std::move(log)) {}
    bool Open(const WavePcmFormat&, QObject*) override {
        ++log_->opens;
        log_->open = log_->openResult;
        return log_->open;
    }
    bool Write(WaveHeader* h) override {
        if (!log_->open) return false;
        log_->written.emplace_back(h->data, h->data + h->bufferLength);
        log_->queued.push_back(h);
        return true;
    }
    void Reset() override {
        ++log_->resets;
        log_->handedBack.assign(log_->queued.begin(), log_->queued.end());
        log_->queued.clear();
    }
    void Close() override {
        if (!log_->open) return;
        Reset();
        log_->open = false;
    }
    bool IsOpen() const override { return log_->open; }

private:
    std::shared_ptr<FakeDeviceLog> log_;
};

// Stands in for the main window: completion notices go to the wave output's refill.
class NoticeReceiver : public QObject {
public:
    explicit NoticeReceiver(WaveOutput& output) : output_(output) {}
    bool event(QEvent* e) override {
        WindowMessageEvent* m = AsWindowMessage(e);
        if (m == nullptr) return QObject::event(e);
        if (m->Message() == MM_WOM_DONE) {
            ++notices;
            if (!output_.RefillBuffer(reinterpret_cast<WaveHeader*>(m->Param()))) ++notRequeued;
        }
        m->Done();
        return true;
    }
    int notices = 0;
    int notRequeued = 0;

private:
    WaveOutput& output_;
};

}  // namespace recplay::test
