#pragma once
// The 18-byte wave format record (WAVEFORMATEX) of the audio side: stored in audio tracks,
// handed to the codec manager and to the wave output.

#include <array>
#include <cstdint>
#include <cstring>

namespace recplay {

// Format tags the player meets (WAVE_FORMAT_PCM, _DSPGROUP_TRUESPEECH, _MPEGLAYER3).
inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatTrueSpeech = 0x0022;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;

// One wave format record, fields as the platform spells them; little-endian on disk.
struct WaveFormat {
    static constexpr int kSize = 18;

    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;  // format-specific bytes that follow the record in memory

    // Reads the record from its 18 bytes.
    static WaveFormat FromBytes(const uint8_t* bytes) {
        auto u16 = [&](int at) { return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
        auto u32 = [&](int at) {
            return static_cast<uint32_t>(u16(at)) | (static_cast<uint32_t>(u16(at + 2)) << 16);
        };
        WaveFormat f;
        f.wFormatTag = u16(0);
        f.nChannels = u16(2);
        f.nSamplesPerSec = u32(4);
        f.nAvgBytesPerSec = u32(8);
        f.nBlockAlign = u16(12);
        f.wBitsPerSample = u16(14);
        f.cbSize = u16(16);
        return f;
    }
    // The 16 bytes of a wave file's format chunk (everything but cbSize, which becomes 0).
    static WaveFormat FromFormatChunk(const uint8_t* bytes) {
        std::array<uint8_t, kSize> record{};
        std::memcpy(record.data(), bytes, 16);
        return FromBytes(record.data());
    }

    std::array<uint8_t, kSize> ToBytes() const {
        std::array<uint8_t, kSize> b{};
        auto u16 = [&](int at, uint16_t v) {
            b[at] = static_cast<uint8_t>(v);
            b[at + 1] = static_cast<uint8_t>(v >> 8);
        };
        auto u32 = [&](int at, uint32_t v) {
            u16(at, static_cast<uint16_t>(v));
            u16(at + 2, static_cast<uint16_t>(v >> 16));
        };
        u16(0, wFormatTag);
        u16(2, nChannels);
        u32(4, nSamplesPerSec);
        u32(8, nAvgBytesPerSec);
        u16(12, nBlockAlign);
        u16(14, wBitsPerSample);
        u16(16, cbSize);
        return b;
    }

    // A PCM record with the derived fields filled in.
    static WaveFormat Pcm(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
        WaveFormat f;
        f.wFormatTag = kWaveFormatPcm;
        f.nChannels = channels;
        f.nSamplesPerSec = samplesPerSec;
        f.wBitsPerSample = bitsPerSample;
        f.nBlockAlign = static_cast<uint16_t>(channels * (bitsPerSample / 8));
        f.nAvgBytesPerSec = samplesPerSec * f.nBlockAlign;
        return f;
    }

    bool operator==(const WaveFormat&) const = default;
};

}  // namespace recplay
