#include "writer/layer3trackwriter.h"

#include <stdexcept>

#include "platform/layer3frames.h"
#include "platform/stream.h"
#include "writer/byteappend.h"
#include "writer/layer3encoder.h"

namespace recplay {

namespace {

void AppendRecord(std::vector<uint8_t>& out, const WaveFormat& format) {
    const auto bytes = format.ToBytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The frame count of the fewest full blocks that hold at least `frames` frames.
int64_t FullBlocksFrames(int32_t framesPerBlock, int64_t frames) {
    if (frames <= framesPerBlock) return framesPerBlock;
    const int64_t later = (frames - framesPerBlock + framesPerBlock) / (framesPerBlock + 1);
    return framesPerBlock + later * (framesPerBlock + 1);
}

// More silence than this many passes would need means the encoder does not behave.
constexpr int kPaddingPasses = 8;

}  // namespace

int32_t Layer3FramesPerBlock(uint32_t sampleRate, int32_t samplesPerFrame) {
    if (samplesPerFrame <= 0) throw std::invalid_argument("Layer III track: no samples per frame");
    return static_cast<int32_t>((sampleRate + samplesPerFrame - 1) / samplesPerFrame);
}

std::vector<uint8_t> LayOutLayer3Track(const WaveFormat& pcmFormat, const WaveFormat& codedFormat,
                                       int32_t framesPerBlock,
                                       const std::vector<std::vector<uint8_t>>& frames) {
    if (frames.empty() || framesPerBlock < 1)
        throw std::invalid_argument("Layer III track: at least one frame and one frame per block");
    std::vector<int32_t> offsets;
    std::vector<uint8_t> data;
    size_t next = 0;
    while (next < frames.size()) {
        offsets.push_back(static_cast<int32_t>(data.size()));
        const size_t count = offsets.size() == 1 ? framesPerBlock : framesPerBlock + 1;
        for (size_t i = 0; i < count && next < frames.size(); ++i, ++next)
            data.insert(data.end(), frames[next].begin(), frames[next].end());
        if (data.size() > 0x7FFFFFF0u) throw std::length_error("Layer III track: too much data");
    }
    std::vector<uint8_t> track;
    track.reserve(52 + 4 * offsets.size() + data.size());
    AppendRecord(track, pcmFormat);
    AppendRecord(track, codedFormat);
    AppendInt32(track, framesPerBlock);
    AppendInt32(track, static_cast<int32_t>(offsets.size()));
    for (const int32_t offset : offsets) AppendInt32(track, offset);
    AppendInt32(track, static_cast<int32_t>(data.size()));  // entry N
    AppendInt32(track, static_cast<int32_t>(data.size()));  // dataBytes
    track.insert(track.end(), data.begin(), data.end());
    return track;
}

std::vector<uint8_t> WriteLayer3Track(const WaveFormat& pcmFormat, std::span<const uint8_t> pcm,
                                      int32_t bitRate) {
    if (pcm.empty()) throw std::invalid_argument("Layer III track: no samples");
    if (bitRate == 0) bitRate = DefaultLayer3BitRate(pcmFormat);
    std::vector<uint8_t> padded(pcm.begin(), pcm.end());
    for (int pass = 0; pass < kPaddingPasses; ++pass) {
        const std::vector<std::vector<uint8_t>> frames =
            EncodeLayer3Frames(pcmFormat, padded, bitRate);
        const std::optional<Layer3Header> first =
            frames.empty() ? std::nullopt : Layer3Header::Read(frames[0]);
        if (!first) throw std::runtime_error("Layer III track: the encoder gave no frame");
        const int32_t samples = first->samplesPerFrame;
        const int32_t framesPerBlock = Layer3FramesPerBlock(first->sampleRate, samples);
        const auto have = static_cast<int64_t>(frames.size());
        const int64_t want = FullBlocksFrames(framesPerBlock, have);
        if (have == want) {
            WaveFormat coded;
            coded.wFormatTag = kWaveFormatMpegLayer3;
            coded.nChannels = pcmFormat.nChannels;
            coded.nSamplesPerSec = pcmFormat.nSamplesPerSec;
            coded.nAvgBytesPerSec = static_cast<uint32_t>(bitRate / 8);
            coded.nBlockAlign = 1;
            coded.wBitsPerSample = 0;
            coded.cbSize = 12;
            return LayOutLayer3Track(pcmFormat, coded, framesPerBlock, frames);
        }
        // Each frame's worth of silence adds about one frame.
        padded.resize(
            padded.size() + static_cast<size_t>(want - have) * samples * pcmFormat.nBlockAlign, 0);
    }
    throw std::runtime_error("Layer III track: the encoder's frames do not fill whole blocks");
}

}  // namespace recplay
