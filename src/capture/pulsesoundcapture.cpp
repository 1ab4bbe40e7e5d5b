// SoundCapture through libpulse's threaded main loop: the stream's read callback runs on
// libpulse's thread and leaves chunks, stamped with their capture time, under a lock.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "capture/pulseformat.h"
#include "capture/soundcapture.h"
#include "platform/layer3frames.h"

namespace recplay {

namespace {

// A source at a rate no Layer III track has is recorded at this rate, and the server converts.
constexpr uint32_t kFallbackRate = 48000;
// 20 ms reads: at 48000 Hz stereo 16-bit, 48000 × 0.02 × 4 = 3840 bytes per fragment.
constexpr pa_usec_t kFragmentMicroseconds = 20000;

Error SoundFailure(const std::string& what) {
    return IoError(Structure::None, what);
}

// A connection to the sound server with its own thread; every call on the context or a
// stream is made with the loop's lock held (Lock).
class PulseConnection {
public:
    // The loop thread is stopped before the context is disconnected, so no callback runs during
    // teardown; the loop is freed last, and members left null by a failed Connect are skipped.
    ~PulseConnection() {
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
    }

    // Connects without starting a server; false when none answers.
    bool Connect() {
        // Returns on the first failing step, leaving what was built for the destructor.
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return false;
        // Must be set before Lock is used.
        lockable_.loop = loop_;
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "recpack record");
        if (!context_) return false;
        pa_context_set_state_callback(context_, &PulseConnection::OnState, this);
        // NOAUTOSPAWN makes a missing server a failure instead of starting one.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        if (pa_threaded_mainloop_start(loop_) < 0) return false;
        // The wait releases the loop's lock while asleep; OnState signals to wake it on every
        // state change.
        std::unique_lock lock = Lock();
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(loop_);
        }
    }

    // Runs an operation to its end while the lock is held.
    void Wait(pa_operation* operation) {
        // A null operation, a request libpulse refused, returns at once. The operation's callback
        // must Signal, or the wait never wakes.
        if (!operation) return;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        pa_operation_unref(operation);
    }

    // The loop's lock as a lockable object for std::unique_lock.
    struct LoopLock {
        // lock and unlock make this usable by std::unique_lock, so the loop's lock is released on
        // every return path.
        pa_threaded_mainloop* loop;
        void lock() { pa_threaded_mainloop_lock(loop); }
        void unlock() { pa_threaded_mainloop_unlock(loop); }
    };
    std::unique_lock<LoopLock> Lock() { return std::unique_lock<LoopLock>(lockable_); }

    pa_threaded_mainloop* Loop() const { return loop_; }
    pa_context* Context() const { return context_; }
    void Signal() { pa_threaded_mainloop_signal(loop_, 0); }

private:
    // Runs on the loop's thread.
    static void OnState(pa_context*, void* self) { static_cast<PulseConnection*>(self)->Signal(); }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    LoopLock lockable_{nullptr};
};

std::unique_ptr<PulseConnection> ConnectToServer() {
    auto connection = std::make_unique<PulseConnection>();
    if (!connection->Connect()) return nullptr;
    return connection;
}

// Missing names or descriptions become empty strings; a source is a monitor when it is the monitor
// of a sink.
SoundSourceInfo InfoOf(const pa_source_info& i) {
    SoundSourceInfo info;
    info.name = i.name ? i.name : "";
    info.description = i.description ? i.description : "";
    info.monitor = i.monitor_of_sink != PA_INVALID_INDEX;
    return info;
}

class PulseSoundCapture : public SoundCapture {
public:
    // Callbacks are cleared under the loop's lock before the stream goes, so no OnRead or
    // OnStreamState runs on a destroyed object; the connection is released afterwards.
    ~PulseSoundCapture() override {
        if (stream_) {
            {
                std::unique_lock lock = connection_->Lock();
                pa_stream_set_read_callback(stream_, nullptr, nullptr);
                pa_stream_set_state_callback(stream_, nullptr, nullptr);
                pa_stream_disconnect(stream_);
                pa_stream_unref(stream_);
            }
            stream_ = nullptr;
        }
        connection_.reset();
    }

    // Must run before any other member. The loop's lock is held throughout, and each wait releases
    // it.
    Status Open(const std::string& source) {
        connection_ = ConnectToServer();
        if (!connection_) return SoundFailure("no sound server answers");
        std::unique_lock lock = connection_->Lock();
        // The source's own format, and its real name when a special one was given.
        struct Found {
            bool any = false;
            PulseSampleFormat format{};
            SoundSourceInfo info;
            // The callback is a plain function with no captures, so the connection travels in the
            // struct for it to Signal.
            PulseConnection* connection;
        } found{false, {}, {}, connection_.get()};
        // The server resolves "@DEFAULT_SOURCE@"; the real name it reports is what the stream
        // connects to below.
        const std::string asked = source.empty() ? "@DEFAULT_SOURCE@" : source;
        connection_->Wait(pa_context_get_source_info_by_name(
            connection_->Context(), asked.c_str(),
            [](pa_context*, const pa_source_info* i, int eol, void* data) {
                auto* f = static_cast<Found*>(data);
                // Only the first reported source is kept.
                if (i && !f->any) {
                    f->any = true;
                    f->format = i->sample_spec;
                    f->info = InfoOf(*i);
                }
                if (eol) f->connection->Signal();
            },
            &found));
        if (!found.any)
            return SoundFailure(source.empty()
                                    ? std::string("the sound server has no default input")
                                    : "the sound server has no source " + source +
                                          " (--list-sources lists them)");
        source_ = found.info;

        // The stream is always 16-bit little-endian, with the server converting: a 6-channel
        // source is recorded as 2 channels, and a 96000 Hz source at 48000 unless
        // IsLayer3SampleRate accepts 96000.
        PulseSampleFormat streamFormat;
        streamFormat.format = PA_SAMPLE_S16LE;
        streamFormat.channels = static_cast<uint8_t>(std::clamp<int>(found.format.channels, 1, 2));
        streamFormat.rate = IsLayer3SampleRate(found.format.rate) ? found.format.rate
                                : kFallbackRate;
        // Set before the stream connects, because OnRead divides by its rate and channels.
        format_ = {static_cast<int32_t>(streamFormat.rate), streamFormat.channels};
        stream_ = pa_stream_new(connection_->Context(), "recording", &streamFormat, nullptr);
        if (!stream_) return SoundFailure("the sound server refused a recording stream");
        pa_stream_set_state_callback(stream_, &PulseSoundCapture::OnStreamState, this);
        pa_stream_set_read_callback(stream_, &PulseSoundCapture::OnRead, this);
        pa_buffer_attr attributes;
        // (uint32_t)-1 leaves a value to the server; only fragsize is chosen.
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentMicroseconds, &streamFormat));
        attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<uint32_t>(-1);
        // AUTO_TIMING_UPDATE keeps the timing info that OnRead uses to stamp chunks.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_record(stream_, source_.name.c_str(), &attributes, flags) < 0)
            return SoundFailure("the sound server refused to record from " + source_.name);
        // OnStreamState signals on each change, waking this wait until the stream is ready or has
        // failed.
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state))
                return SoundFailure("the sound server refused to record from " + source_.name);
            pa_threaded_mainloop_wait(connection_->Loop());
        }
        return {};
    }

    SoundFormat Format() const override { return format_; }
    SoundSourceInfo Source() const override { return source_; }

    std::vector<SoundChunk> Take() override {
        std::lock_guard lock(mutex_);
        // Hands over every chunk gathered so far and leaves the list empty.
        return std::exchange(chunks_, {});
    }

    Status Health() const override {
        std::lock_guard lock(mutex_);
        return health_;
    }

private:
    // Runs on the loop's thread. A failed or terminated stream is kept in health_ for Health and
    // TakeSound; Signal wakes Open's wait.
    static void OnStreamState(pa_stream* s, void* self) {
        auto* capture = static_cast<PulseSoundCapture*>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (!PA_STREAM_IS_GOOD(state)) {
            std::lock_guard lock(capture->mutex_);
            capture->health_ = SoundFailure("the sound server ended the recording stream");
        }
        capture->connection_->Signal();
    }

    // On libpulse's thread, with its lock held.
    static void OnRead(pa_stream* s, size_t, void* self) {
        auto* capture = static_cast<PulseSoundCapture*>(self);
        const CaptureClock::time_point now = CaptureClock::now();
        // The bytes waiting arrived as they were captured: the oldest was taken as long ago
        // as they last, plus the time it spent in the source before it was sent.
        const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(capture->format_.channels);
        pa_usec_t waiting = static_cast<pa_usec_t>(pa_stream_readable_size(s) / frameBytes) *
                            1000000 / static_cast<pa_usec_t>(capture->format_.rate);
        if (const pa_timing_info* timing = pa_stream_get_timing_info(s))
            waiting += timing->source_usec;
        CaptureClock::time_point first = now - std::chrono::microseconds(waiting);
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            // A failed peek or an empty buffer ends the read; an empty buffer must not be dropped.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            SoundChunk chunk;
            chunk.time = first;
            chunk.samples.resize(bytes / sizeof(int16_t));
            // No data with a size is a hole in the stream: silence.
            if (data) std::memcpy(chunk.samples.data(), data, chunk.samples.size() * sizeof(int16_t));
            // Every peek that returned bytes needs its drop, holes included, or the same data
            // comes again.
            pa_stream_drop(s);
            const int64_t frames = static_cast<int64_t>(bytes / frameBytes);
            first += std::chrono::nanoseconds(frames * 1000000000LL / capture->format_.rate);
            // mutex_ is held only for the push, because Take runs on another thread without the
            // loop's lock.
            std::lock_guard lock(capture->mutex_);
            capture->chunks_.push_back(std::move(chunk));
        }
    }

    std::unique_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;
    SoundFormat format_;
    SoundSourceInfo source_;
    mutable std::mutex mutex_;  // guards chunks_ and health_
    std::vector<SoundChunk> chunks_;
    Status health_;
};

}  // namespace

// Two queries run in order: the server info names the default source, then the full list is read
// and each source is checked against that name.
Result<std::vector<SoundSourceInfo>> ListSoundSources() {
    std::unique_ptr<PulseConnection> connection = ConnectToServer();
    if (!connection) return SoundFailure("no sound server answers");
    std::unique_lock lock = connection->Lock();
    struct Listing {
        std::string defaultSource;
        std::vector<SoundSourceInfo> sources;
        PulseConnection* connection;
    } listing{{}, {}, connection.get()};
    connection->Wait(pa_context_get_server_info(
        connection->Context(),
        [](pa_context*, const pa_server_info* i, void* data) {
            auto* l = static_cast<Listing*>(data);
            if (i && i->default_source_name) l->defaultSource = i->default_source_name;
            l->connection->Signal();
        },
        &listing));
    connection->Wait(pa_context_get_source_info_list(
        connection->Context(),
        [](pa_context*, const pa_source_info* i, int eol, void* data) {
            auto* l = static_cast<Listing*>(data);
            if (i) l->sources.push_back(InfoOf(*i));
            if (eol) l->connection->Signal();
        },
        &listing));
    // With no default reported, the empty name marks no source.
    for (SoundSourceInfo& s : listing.sources) s.isDefault = s.name == listing.defaultSource;
    return listing.sources;
}

Result<std::unique_ptr<SoundCapture>> SoundCapture::Open(const std::string& source) {
    auto capture = std::make_unique<PulseSoundCapture>();
    // A failed Open returns its error, and the partly opened capture is destroyed with its
    // connection.
    if (Status s = capture->Open(source); !s) return s.error();
    return std::unique_ptr<SoundCapture>(std::move(capture));
}

}  // namespace recplay
