#include "writer/audiotrackwriter.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "audio/audiotrack.h"
#include "platform/stream.h"
#include "writer/byteappend.h"
#include "writer/zlibencoder.h"

namespace recplay {

namespace {

std::vector<uint8_t> WaveFile(const WaveFormat& format, std::span<const uint8_t> pcm) {
    constexpr auto kLimit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    if (pcm.size() > kLimit - audiotrack::kWaveHeaderBytes)
        throw std::length_error("wave track: more samples than a 32-bit length can hold");
    const auto header = WaveFileHeader(format, static_cast<uint32_t>(pcm.size()));
    std::vector<uint8_t> wave(header.size() + pcm.size());
    std::copy(header.begin(), header.end(), wave.begin());
    std::copy(pcm.begin(), pcm.end(), wave.begin() + audiotrack::kWaveHeaderBytes);
    return wave;
}

}  // namespace

std::array<uint8_t, 44> WaveFileHeader(const WaveFormat& format, uint32_t pcmBytes) {
    std::array<uint8_t, 44> h{};
    auto text = [&](int at, const char* four) {
        for (int i = 0; i < 4; ++i) h[size_t(at + i)] = static_cast<uint8_t>(four[i]);
    };
    text(0, "RIFF");
    StoreInt32(&h[4], static_cast<int32_t>(pcmBytes + 36));
    text(8, "WAVE");
    text(12, "fmt ");
    StoreInt32(&h[16], audiotrack::kWaveFormatChunkBytes);
    const auto record = format.ToBytes();
    std::copy(record.begin(), record.begin() + audiotrack::kWaveFormatChunkBytes,
              h.begin() + audiotrack::kWaveFormatChunkAt);
    text(36, "data");
    StoreInt32(&h[40], static_cast<int32_t>(pcmBytes));
    return h;
}

std::vector<uint8_t> WriteWaveTrack(const WaveFormat& format, std::span<const uint8_t> pcm) {
    const std::vector<uint8_t> wave = WaveFile(format, pcm);
    std::vector<uint8_t> track;
    track.reserve(wave.size() + 4);
    AppendInt32(track, static_cast<int32_t>(wave.size()));
    track.insert(track.end(), wave.begin(), wave.end());
    return track;
}

std::vector<uint8_t> WritePackedWaveTrack(const WaveFormat& format, std::span<const uint8_t> pcm,
                                          int level) {
    const std::vector<uint8_t> wave = WaveFile(format, pcm);
    const std::span<const uint8_t> all(wave);
    std::vector<uint8_t> track;
    const size_t blocks =
        (wave.size() + audiotrack::kPackedPieceBytes - 1) / audiotrack::kPackedPieceBytes;
    AppendInt32(track, static_cast<int32_t>(blocks));
    for (size_t at = 0; at < wave.size(); at += audiotrack::kPackedPieceBytes) {
        const size_t n = std::min<size_t>(audiotrack::kPackedPieceBytes, wave.size() - at);
        const std::vector<uint8_t> packed = ZlibCompress(all.subspan(at, n), level);
        if (packed.size() > static_cast<size_t>(audiotrack::kMaxPackedBytes))
            throw std::length_error("packed wave track: a piece packs to more than 125000 bytes");
        AppendInt32(track, static_cast<int32_t>(packed.size()));
        track.insert(track.end(), packed.begin(), packed.end());
    }
    return track;
}

}  // namespace recplay
