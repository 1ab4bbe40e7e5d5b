/*
 * Lays out a Layer III sound track: a head holding both formats, the frames per block and each
 * block's starting byte offset, followed by the frame data. Layer3BlockTable tracks frame sizes
 * and block starts. Layer3TrackEncoder drives a Layer3Encoder, writes each frame to a spill sink
 * as it comes, and in Finish pads with silent frames and returns the head. LayOutLayer3Track does
 * the same for frames already in memory.
 */
#include "writer/layer3trackwriter.h"

#include <algorithm>
#include <stdexcept>

#include "audio/audiotrack.h"
#include "platform/layer3frames.h"
#include "platform/stream.h"
#include "writer/byteappend.h"

namespace recplay {

namespace {

// This cap on the frame data keeps dataBytes_ and the offsets within the head's 32-bit fields.
constexpr int64_t kMaxDataBytes = 0x7FFFFFF0;

void AppendRecord(std::vector<uint8_t>& out, const WaveFormat& format) {
    const auto bytes = format.ToBytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

std::vector<uint8_t> SilentLayer3FrameLike(std::span<const uint8_t> like) {
    if (like.size() < 4) throw std::invalid_argument("Layer III track: no frame header");
    // Only the 4-byte header of a real frame is kept. With CRC and padding switched off, the
    // length comes from the header alone, and everything after the header is zero bytes.
    std::vector<uint8_t> frame(like.begin(), like.begin() + 4);
    frame[1] |= 0x01;                      // no CRC follows the header
    frame[2] &= static_cast<uint8_t>(~0x02);  // no padding slot
    const std::optional<Layer3Header> header = Layer3Header::Read(frame);
    if (!header) throw std::invalid_argument("Layer III track: no frame header");
    frame.resize(static_cast<size_t>(header->frameBytes), 0);
    return frame;
}

WaveFormat Layer3CodedFormat(const WaveFormat& pcmFormat, int32_t bitRate) {
    WaveFormat coded;
    coded.wFormatTag = kWaveFormatMpegLayer3;
    coded.nChannels = pcmFormat.nChannels;
    coded.nSamplesPerSec = pcmFormat.nSamplesPerSec;
    // For example, 128000 bits per second give 16000 bytes per second.
    coded.nAvgBytesPerSec = static_cast<uint32_t>(bitRate / 8);
    coded.nBlockAlign = 1;
    coded.wBitsPerSample = 0;
    coded.cbSize = 12;
    return coded;
}

int32_t Layer3FramesPerBlock(uint32_t sampleRate, int32_t samplesPerFrame) {
    if (samplesPerFrame <= 0) throw std::invalid_argument("Layer III track: no samples per frame");
    // The count is rounded up so that a block holds at least one second of samples: 44100 / 1152
    // gives 39 frames.
    return static_cast<int32_t>((sampleRate + samplesPerFrame - 1) / samplesPerFrame);
}

Layer3BlockTable::Layer3BlockTable(int32_t framesPerBlock) : framesPerBlock_(framesPerBlock) {
    if (framesPerBlock < 1)
        throw std::invalid_argument("Layer III track: at least one frame per block");
}

void Layer3BlockTable::AddFrame(int32_t frameBytes) {
    // The first block has framesPerBlock frames and every later block one more. With 3 per block,
    // blocks start at frames 0, 3, 7 and 11.
    const bool blockStarts =
        frames_ == 0 ||
        (frames_ >= framesPerBlock_ && (frames_ - framesPerBlock_) % (framesPerBlock_ + 1) == 0);
    if (blockStarts) offsets_.push_back(static_cast<int32_t>(dataBytes_));
    ++frames_;
    dataBytes_ += frameBytes;
    if (dataBytes_ > kMaxDataBytes) throw std::length_error("Layer III track: too much data");
}

int64_t Layer3BlockTable::FullBlocksFrames() const {
    if (frames_ <= framesPerBlock_) return framesPerBlock_;
    // later is the number of later blocks, rounded up. With 3 per block and 8 frames it is (8 − 3
    // + 3) / 4 = 2, so full blocks hold 3 + 2 × 4 = 11 frames.
    const int64_t later = (frames_ - framesPerBlock_ + framesPerBlock_) / (framesPerBlock_ + 1);
    return framesPerBlock_ + later * (framesPerBlock_ + 1);
}

std::vector<uint8_t> Layer3BlockTable::Head(const WaveFormat& pcmFormat,
                                            const WaveFormat& codedFormat) const {
    if (frames_ == 0) throw std::invalid_argument("Layer III track: at least one frame");
    std::vector<uint8_t> head;
    head.reserve(52 + 4 * offsets_.size());
    AppendRecord(head, pcmFormat);
    AppendRecord(head, codedFormat);
    AppendInt32(head, framesPerBlock_);
    AppendInt32(head, static_cast<int32_t>(offsets_.size()));
    for (const int32_t offset : offsets_) AppendInt32(head, offset);
    AppendInt32(head, static_cast<int32_t>(dataBytes_));  // entry N
    AppendInt32(head, static_cast<int32_t>(dataBytes_));  // dataBytes
    return head;
}

std::vector<uint8_t> LayOutLayer3Track(const WaveFormat& pcmFormat, const WaveFormat& codedFormat,
                                       int32_t framesPerBlock,
                                       const std::vector<std::vector<uint8_t>>& frames) {
    Layer3BlockTable table(framesPerBlock);
    std::vector<uint8_t> data;
    for (const std::vector<uint8_t>& f : frames) {
        table.AddFrame(static_cast<int32_t>(f.size()));
        AppendBytes(data, f);
    }
    std::vector<uint8_t> track = table.Head(pcmFormat, codedFormat);
    AppendBytes(track, data);
    return track;
}

// A bit rate of 0 picks DefaultLayer3BitRate. delayBytesLeft_ is the encoder's delay in PCM bytes:
// 1000 samples of stereo make 4000 bytes.
Layer3TrackEncoder::Layer3TrackEncoder(const WaveFormat& pcmFormat, ByteSink& spill,
                                       int32_t bitRate)
    : pcmFormat_(pcmFormat),
      bitRate_(bitRate == 0 ? DefaultLayer3BitRate(pcmFormat) : bitRate),
      spill_(spill),
      encoder_(pcmFormat, bitRate_, [this](std::span<const uint8_t> f) { AddFrame(f); }),
      delayBytesLeft_(static_cast<size_t>(encoder_.DelaySamples()) * pcmFormat.nBlockAlign) {}

int32_t Layer3TrackEncoder::Kind() const {
    return akMpegLayer3;
}

void Layer3TrackEncoder::Add(std::span<const uint8_t> pcm) {
    if (pcm.size() % pcmFormat_.nBlockAlign != 0)
        throw std::invalid_argument("Layer III track: whole sample frames");
    // The first delayBytesLeft_ bytes are dropped rather than encoded, so the encoder's front
    // delay takes their place. pcmBytes_ still counts them.
    const size_t left = std::min(pcm.size(), delayBytesLeft_);
    delayBytesLeft_ -= left;
    if (left < pcm.size()) {
        encoder_.Add(pcm.subspan(left));
        encoded_ = true;
    }
    pcmBytes_ += static_cast<int64_t>(pcm.size());
}

void Layer3TrackEncoder::AddFrame(std::span<const uint8_t> frame) {
    // The first frame's own header fixes the block size and the silent frame for the whole track.
    if (!blocks_) {
        const std::optional<Layer3Header> h = Layer3Header::Read(frame);
        if (!h) throw std::runtime_error("Layer III track: the encoder's frame has no header");
        blocks_.emplace(Layer3FramesPerBlock(static_cast<uint32_t>(h->sampleRate),
                                             h->samplesPerFrame));
        silence_ = SilentLayer3FrameLike(frame);
    }
    blocks_->AddFrame(static_cast<int32_t>(frame.size()));
    // Frames go to the spill sink as they come, and only their sizes and block starts stay in
    // memory.
    spill_.Write(frame);
}

std::vector<uint8_t> Layer3TrackEncoder::Finish() {
    if (pcmBytes_ == 0) throw std::invalid_argument("Layer III track: no samples");
    // Sound shorter than the delay was all left out: a sample of silence stands for it, so
    // that the track has its frames.
    if (!encoded_) encoder_.Add(std::vector<uint8_t>(pcmFormat_.nBlockAlign, 0));
    encoder_.Finish();
    if (!blocks_) throw std::runtime_error("Layer III track: the encoder gave no frame");
    // Silence until the last block is full: a shorter block would leave stale samples in the
    // player's one-second sound buffers.
    const std::vector<uint8_t> silence = *silence_;
    while (blocks_->Frames() < blocks_->FullBlocksFrames()) AddFrame(silence);
    // Only the head is returned, because the frame data already went to spill.
    return blocks_->Head(pcmFormat_, Layer3CodedFormat(pcmFormat_, bitRate_));
}

std::vector<uint8_t> WriteLayer3Track(const WaveFormat& pcmFormat, std::span<const uint8_t> pcm,
                                      int32_t bitRate) {
    MemorySink spill;
    Layer3TrackEncoder encoder(pcmFormat, spill, bitRate);
    return WholeTrack(encoder, spill, pcm);
}

}  // namespace recplay
