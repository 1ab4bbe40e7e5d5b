/*
 * Lists MPEG Layer III formats and opens streams that decode Layer III to 16-bit PCM of the same
 * rate and channel count. Format builds one record per index: even indexes are mono and odd ones
 * stereo, and index / 2 picks a rate from kLayer3SampleRates. OpenStream checks the source record
 * and the destination, then wraps a libmpg123 frame decoder in a Layer3Stream. The stream's Size
 * and Convert both split the source into whole frames with FindLayer3Frames. Convert decodes
 * frames until the destination is full and reports how far it got in each buffer.
 */
#include "platform/layer3driver.h"

#include <limits>

#include "platform/layer3frames.h"
#include "platform/mpg123decoder.h"

namespace recplay {

namespace {

// The formats the driver lists: each rate in mono and stereo, at a bit rate per channel that
// suits the rate.
constexpr uint32_t kFormatCount = 2 * kLayer3SampleRates.size();
// MPEGLAYER3WAVEFORMAT: the fixed record and 12 bytes of wID, fdwFlags, nBlockSize,
// nFramesPerBlock, nCodecDelay.
constexpr uint16_t kLayer3ExtraBytes = 12;

int32_t SamplesPerFrame(uint32_t sampleRate) {
    // Rates of 32000 and up are MPEG-1, with 1152 samples a frame; lower rates are MPEG-2 or 2.5,
    // with 576, as Layer3Header::Read gives them.
    return sampleRate >= 32000 ? 1152 : 576;
}

std::vector<uint8_t> Layer3Record(uint16_t channels, uint32_t rate) {
    // The bit rate per channel depends on the rate band. For example, stereo at 44100 gives avg =
    // 64000 * 2 / 8 = 16000 bytes per second.
    const uint32_t bitsPerChannel = rate >= 32000 ? 64000 : rate >= 16000 ? 32000 : 16000;
    const uint32_t avg = bitsPerChannel * channels / 8;
    std::vector<uint8_t> r(kFormatRecordBytes + kLayer3ExtraBytes, 0);
    SetFormatU16(r, 0, kFormatTagMpegLayer3);
    SetFormatU16(r, 2, channels);
    SetFormatU32(r, 4, rate);
    SetFormatU32(r, 8, avg);
    // The offsets follow WAVEFORMATEX: 12 is nBlockAlign, 14 wBitsPerSample and 16 cbSize, and the
    // extra fields start at 18.
    SetFormatU16(r, 12, 1);
    SetFormatU16(r, 14, 0);
    SetFormatU16(r, 16, kLayer3ExtraBytes);
    SetFormatU16(r, 18, 1);  // MPEGLAYER3_ID_MPEG
    SetFormatU32(r, 20, 2);  // MPEGLAYER3_FLAG_PADDING_OFF
    // nBlockSize is one frame's bytes at avg. For example, 16000 * 1152 / 44100 = 417 after
    // integer division.
    SetFormatU16(r, 24, static_cast<uint16_t>(avg * SamplesPerFrame(rate) / rate));
    // nFramesPerBlock is 1 and nCodecDelay is 0.
    SetFormatU16(r, 26, 1);
    SetFormatU16(r, 28, 0);
    return r;
}

// Layer III → PCM of the same rate and channel count.
class Layer3Stream : public CodecStream {
public:
    Layer3Stream(std::unique_ptr<Mpg123FrameDecoder> decoder, int channels, uint32_t sampleRate,
                 uint32_t avgBytesPerSec)
        : decoder_(std::move(decoder)),
          channels_(channels),
          sampleRate_(sampleRate),
          avgBytesPerSec_(avgBytesPerSec) {}

    bool Size(const uint8_t* source, uint32_t sourceBytes, uint32_t& destinationBytes) override {
        uint64_t bytes = 0;
        // With a source, the result is the exact PCM of its whole frames; a trailing partial frame
        // adds nothing.
        if (source) {
            for (const Layer3Frame& f : FindLayer3Frames({source, sourceBytes}))
                bytes += PcmBytes(f.header.samplesPerFrame);
        } else {
            // Without the frames: as many frames as fit at the stream's bit rate.
            const int32_t samples = SamplesPerFrame(sampleRate_);
            // For example, avg 16000, 1152 samples and rate 44100 give 417-byte frames. A
            // 4000-byte source then gives 4000 / 417 = 9 frames, which is 9 * 4608 = 41472 bytes.
            const uint64_t frameBytes = uint64_t(avgBytesPerSec_) * samples / sampleRate_;
            // A record whose average byte rate is 0 would otherwise divide by zero.
            if (frameBytes == 0) return false;
            bytes = sourceBytes / frameBytes * PcmBytes(samples);
        }
        // The sum is kept in 64 bits, so a total too large for the caller fails instead of
        // wrapping.
        if (bytes > std::numeric_limits<uint32_t>::max()) return false;
        destinationBytes = static_cast<uint32_t>(bytes);
        return true;
    }

    bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                 uint32_t destinationBytes, uint32_t flags, uint32_t& sourceUsed,
                 uint32_t& destinationUsed) override {
        // Starting over drops the decoder state carried on from earlier conversions.
        if (flags & kConvertStart) decoder_->Reset();
        sourceUsed = 0;
        destinationUsed = 0;
        for (const Layer3Frame& f : FindLayer3Frames({source, sourceBytes})) {
            const uint64_t bytes = PcmBytes(f.header.samplesPerFrame);
            // Decoding stops at the first frame whose PCM does not fit. sourceUsed stays at the
            // end of the last decoded frame, so the caller resumes from there; skipped bytes
            // before a decoded frame count as used.
            if (destinationUsed + bytes > destinationBytes) break;
            decoder_->DecodeFrame({source + f.offset, static_cast<size_t>(f.header.frameBytes)},
                                  f.header.samplesPerFrame, channels_,
                                  destination + destinationUsed);
            destinationUsed += static_cast<uint32_t>(bytes);
            sourceUsed = f.offset + f.header.frameBytes;
        }
        // This returns true even when nothing fit or no frame was found; both counts are then
        // zero.
        return true;
    }

private:
    // Two bytes per sample per channel, so 1152 stereo samples take 4608 bytes.
    uint64_t PcmBytes(int32_t samples) const { return uint64_t(samples) * channels_ * 2; }

    std::unique_ptr<Mpg123FrameDecoder> decoder_;
    int channels_;
    uint32_t sampleRate_;
    uint32_t avgBytesPerSec_;
};

}  // namespace

CodecDriverDetails Layer3Driver::Details() const {
    return {"MPEG Layer III (libmpg123)", kCodecSupportCodec, 1, false};
}

bool Layer3Driver::FormatTag(uint32_t tagIndex, CodecFormatTag& tag) const {
    // The driver has a single tag, at index 0.
    if (tagIndex != 0) return false;
    tag = {kFormatTagMpegLayer3, kFormatCount, kFormatRecordBytes + kLayer3ExtraBytes};
    return true;
}

bool Layer3Driver::Format(uint16_t tag, uint32_t index, std::vector<uint8_t>& record) const {
    if (tag != kFormatTagMpegLayer3 || index >= kFormatCount) return false;
    // For example, index 5 gives 5 % 2 + 1 = 2 channels and kLayer3SampleRates[2] = 12000.
    record = Layer3Record(static_cast<uint16_t>(index % 2 + 1), static_cast<uint32_t>(kLayer3SampleRates[index / 2]));
    return true;
}

std::unique_ptr<CodecStream> Layer3Driver::OpenStream(std::span<const uint8_t> source,
                                                      std::span<const uint8_t> destination) {
    // The fixed record must be present before the tag, channels and rate can be read from offsets
    // 0, 2 and 4.
    if (source.size() < kFormatRecordBytes || FormatU16(source, 0) != kFormatTagMpegLayer3)
        return nullptr;
    const uint16_t channels = FormatU16(source, 2);
    const uint32_t rate = FormatU32(source, 4);
    // The destination must pass IsPcm16 for the same channel count and rate, since the stream
    // changes neither.
    if (channels < 1 || channels > 2 || rate == 0 || !IsPcm16(destination, channels, rate))
        return nullptr;
    std::unique_ptr<Mpg123FrameDecoder> decoder = Mpg123FrameDecoder::Open();
    if (!decoder) return nullptr;
    // The average byte rate at offset 8 is used only by Size when it is called without a source.
    return std::make_unique<Layer3Stream>(std::move(decoder), channels, rate, FormatU32(source, 8));
}

}  // namespace recplay
