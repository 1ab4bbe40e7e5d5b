/*
 * Builds kind-6 audio tracks: the PCM WaveFormat record, then the coded one, then the blocks' byte
 * count as a 32-bit value, then the TrueSpeech blocks themselves.
 */
#include "writer/truespeechtrackwriter.h"

#include <stdexcept>

#include "platform/stream.h"

namespace recplay {

namespace {
constexpr size_t kBlockBytes = 32;
}  // namespace

WaveFormat TrueSpeechPcmFormat() {
    return WaveFormat::Pcm(1, 8000, 16);
}

WaveFormat TrueSpeechCodedFormat() {
    WaveFormat f;
    f.wFormatTag = kWaveFormatTrueSpeech;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 1067;
    f.nBlockAlign = kBlockBytes;
    f.wBitsPerSample = 1;
    f.cbSize = 32;
    return f;
}

std::vector<uint8_t> WriteTrueSpeechTrack(std::span<const uint8_t> blocks) {
    // 64 bytes pass as two blocks, while 40 throws; the upper limit keeps the byte count within
    // the 32-bit size field.
    if (blocks.size() % kBlockBytes != 0 || blocks.size() > 0x7FFFFF00u)
        throw std::invalid_argument("TrueSpeech track: whole 32-byte blocks");
    std::vector<uint8_t> track;
    track.reserve(40 + blocks.size());
    // The PCM record always precedes the coded one.
    for (const WaveFormat& f : {TrueSpeechPcmFormat(), TrueSpeechCodedFormat()}) {
        const auto bytes = f.ToBytes();
        track.insert(track.end(), bytes.begin(), bytes.end());
    }
    uint8_t size[4];
    StoreInt32(size, static_cast<int32_t>(blocks.size()));
    track.insert(track.end(), size, size + 4);
    track.insert(track.end(), blocks.begin(), blocks.end());
    return track;
}

}  // namespace recplay
