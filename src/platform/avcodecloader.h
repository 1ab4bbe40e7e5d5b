#pragma once
// FFmpeg's libavcodec loaded at run time, from whichever release is installed, for the
// decoders the player takes from it (TrueSpeech). The player program itself names no FFmpeg
// library: their names change with every FFmpeg release, and a player file has to start on
// the systems it is sent to.

#include <cstdint>
#include <memory>
#include <span>

namespace recplay {

// The libavcodec names tried in turn: the releases of the last years, newest first (FFmpeg
// 8, 7, 6, 5, 4, 3), then the unversioned name that a development package installs.
inline constexpr const char* kAvCodecLibraryNames[] = {
    "libavcodec.so.62", "libavcodec.so.61", "libavcodec.so.60", "libavcodec.so.59",
    "libavcodec.so.58", "libavcodec.so.57", "libavcodec.so"};

// A loaded libavcodec: the entry points the decoder below calls.
struct AvCodecLibrary;

// The first library of names that loads, has every entry point and the named decoder; null
// when none does. A library found stays loaded until the process ends; the same name gives
// the same library on every call. Safe to call from any thread.
const AvCodecLibrary* LoadAvCodec(std::span<const char* const> names, const char* decoder);
// The name the library was loaded by.
const char* AvCodecLibraryName(const AvCodecLibrary& library);

// One open decoder of a loaded libavcodec that gives mono 16-bit samples; its state runs on
// from packet to packet.
class LoadedAudioDecoder {
public:
    // The named decoder opened for one channel at sampleRate; null when it does not open.
    static std::unique_ptr<LoadedAudioDecoder> Open(const AvCodecLibrary& library, const char* name,
                                                    int sampleRate);
    ~LoadedAudioDecoder();
    LoadedAudioDecoder(const LoadedAudioDecoder&) = delete;
    LoadedAudioDecoder& operator=(const LoadedAudioDecoder&) = delete;

    // Forgets the state carried over from earlier packets.
    void Flush();
    // Decodes one packet into exactly sampleFrames little-endian 16-bit samples at out: what
    // the decoder gives, cut to that length, and silence for whatever it does not give (a
    // damaged packet gives silence).
    void DecodeExactly(std::span<const uint8_t> packet, int32_t sampleFrames, uint8_t* out);

private:
    explicit LoadedAudioDecoder(const AvCodecLibrary& library) : av_(library) {}

    const AvCodecLibrary& av_;
    void* context_ = nullptr;  // AVCodecContext
    void* packet_ = nullptr;   // AVPacket
    void* frame_ = nullptr;    // AVFrame
};

// The leading fields of an AVFrame, which every libavcodec named above lays out alike; the
// decoder reads a decoded frame through them and nothing else.
struct AvFrameHead {
    uint8_t* data[8];
    int linesize[8];
    uint8_t** extended_data;
    int width;
    int height;
    int nb_samples;
    int format;
};

// The sample formats a decoded frame may name (enum AVSampleFormat, whose values stay).
inline constexpr int kAvSampleS16 = 1;
inline constexpr int kAvSampleS16Planar = 6;

}  // namespace recplay
