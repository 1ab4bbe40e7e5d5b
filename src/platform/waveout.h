#pragma once
// The wave output device: whole buffers of PCM are queued and played in order; for each
// buffer played out, or handed back by Reset, a completion notice (MM_WOM_DONE, with the
// buffer's header as its param) is posted to the window the device was opened for.

#include <QObject>
#include <cstdint>
#include <memory>

namespace recplay {

// The PCM format a device is opened with.
struct WavePcmFormat {
    int channels = 0;
    int samplesPerSec = 0;
    int bitsPerSample = 0;  // 8 (unsigned samples) or 16 (signed, little-endian)

    // Bytes of one sample frame (all channels).
    int FrameBytes() const { return channels * (bitsPerSample / 8); }
};

// One buffer given to the device: the bytes it plays, whole.
struct WaveHeader {
    uint8_t* data = nullptr;
    int32_t bufferLength = 0;
};

// A sound output device that plays queued buffers.
class WaveOut {
public:
    virtual ~WaveOut() = default;
    // Opens the device for format; notices go to window. False when no device can play it.
    virtual bool Open(const WavePcmFormat& format, QObject* window) = 0;
    // Queues header's buffer behind the ones already queued. The bytes must stay untouched
    // until the buffer's notice has been posted.
    virtual bool Write(WaveHeader* header) = 0;
    // Stops playing and hands every queued buffer back, each with its notice. When it
    // returns, the device no longer reads any buffer.
    virtual void Reset() = 0;
    // Resets and closes the device (nothing when it is not open).
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

// The machine's sound output through SDL. The audio driver is chosen by SDL from the
// environment (SDL_AUDIODRIVER) when the device is first opened.
std::unique_ptr<WaveOut> MakeSdlWaveOut();

}  // namespace recplay
