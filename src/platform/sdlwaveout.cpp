// The wave output device on SDL audio. SDL's audio thread pulls sound through a callback;
// the callback copies from the queue of written buffers and posts a buffer's notice once
// its last byte has been handed to SDL. The queue is shared with the user-interface thread
// under one mutex, held only for copies of a few milliseconds of sound.

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/waveout.h"
#include "platform/windowmessages.h"

namespace recplay {

namespace {

// The sound output through SDL audio.
class SdlWaveOut : public WaveOut {
public:
    SdlWaveOut() = default;
    ~SdlWaveOut() override {
        Close();
        if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlWaveOut(const SdlWaveOut&) = delete;
    SdlWaveOut& operator=(const SdlWaveOut&) = delete;

    bool Open(const WavePcmFormat& format, QObject* window) override;
    bool Write(WaveHeader* header) override;
    void Reset() override;
    void Close() override;
    bool IsOpen() const override { return device_ != 0; }

private:
    static void Callback(void* self, Uint8* stream, int length) {
        static_cast<SdlWaveOut*>(self)->Fill(stream, length);
    }
    // SDL's audio thread: the next length bytes of sound.
    void Fill(uint8_t* stream, int length);
    static void PostNotices(QObject* window, const std::vector<WaveHeader*>& headers);

    bool audioStarted_ = false;
    SDL_AudioDeviceID device_ = 0;
    bool playing_ = false;  // the device was unpaused by the first write
    QObject* window_ = nullptr;
    uint8_t silence_ = 0;

    std::mutex mutex_;               // guards the two fields below
    std::deque<WaveHeader*> queue_;  // written and not yet played out, oldest first
    int32_t played_ = 0;             // bytes of the oldest buffer handed to SDL so far
};

// About 20 ms of sound per callback, a power of two as SDL prefers.
Uint16 CallbackFrames(int samplesPerSec) {
    int frames = 256;
    while (frames < 4096 && frames * 2 <= samplesPerSec / 50) frames *= 2;
    return static_cast<Uint16>(frames);
}

bool SdlWaveOut::Open(const WavePcmFormat& format, QObject* window) {
    Close();
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return false;
    if (format.channels < 1 || format.channels > 8 || format.samplesPerSec < 1) return false;
    if (!audioStarted_) {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_APP_NAME, "recplay");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        audioStarted_ = true;
    }
    window_ = window;
    silence_ = format.bitsPerSample == 8 ? 0x80 : 0x00;
    SDL_AudioSpec wanted{};
    wanted.freq = format.samplesPerSec;
    wanted.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = CallbackFrames(format.samplesPerSec);
    wanted.callback = &SdlWaveOut::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware plays.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) return false;
    playing_ = false;
    return true;
}

bool SdlWaveOut::Write(WaveHeader* header) {
    if (device_ == 0 || header == nullptr || header->bufferLength <= 0) return false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(header);
    }
    if (!playing_) {
        SDL_PauseAudioDevice(device_, 0);
        playing_ = true;
    }
    return true;
}

void SdlWaveOut::Fill(uint8_t* stream, int length) {
    std::vector<WaveHeader*> finished;
    {
        std::lock_guard lock(mutex_);
        while (length > 0 && !queue_.empty()) {
            WaveHeader* h = queue_.front();
            const int n = std::min(length, h->bufferLength - played_);
            std::memcpy(stream, h->data + played_, static_cast<size_t>(n));
            stream += n;
            length -= n;
            played_ += n;
            if (played_ == h->bufferLength) {
                queue_.pop_front();
                played_ = 0;
                finished.push_back(h);
            }
        }
    }
    if (length > 0) std::memset(stream, silence_, static_cast<size_t>(length));
    PostNotices(window_, finished);
}

void SdlWaveOut::PostNotices(QObject* window, const std::vector<WaveHeader*>& headers) {
    for (WaveHeader* h : headers)
        PostWindowMessage(window, MM_WOM_DONE, reinterpret_cast<intptr_t>(h));
}

void SdlWaveOut::Reset() {
    std::vector<WaveHeader*> pending;
    {
        std::lock_guard lock(mutex_);
        pending.assign(queue_.begin(), queue_.end());
        queue_.clear();
        played_ = 0;
    }
    PostNotices(window_, pending);
}

void SdlWaveOut::Close() {
    if (device_ == 0) return;
    Reset();
    // Waits for SDL's audio thread, which is at most one callback away from stopping.
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    playing_ = false;
}

}  // namespace

std::unique_ptr<WaveOut> MakeSdlWaveOut() {
    return std::make_unique<SdlWaveOut>();
}

}  // namespace recplay
