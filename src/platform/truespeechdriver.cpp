/*
 * Decodes TrueSpeech audio to 8000 Hz mono 16-bit PCM through a libavcodec decoder, and describes
 * the one format it accepts. TrueSpeechDriver loads libavcodec through Library() the first time
 * Format or OpenStream needs it. OpenStream checks both format records and wraps an opened decoder
 * in a TrueSpeechStream. The stream converts whole 32-byte blocks only, and keeps decoder state
 * between Convert calls until a call carries kConvertStart.
 */
#include "platform/truespeechdriver.h"

#include <algorithm>

#include "platform/avcodecloader.h"

namespace recplay {

namespace {

constexpr uint16_t kTrueSpeechExtraBytes = 32;
constexpr uint32_t kRate = 8000;
// libavcodec's name of its TrueSpeech decoder: the name, unlike the numeric codec id, is not
// tied to one release's list of codecs.
constexpr const char* kDecoderName = "truespeech";

// TrueSpeech → 8000 Hz mono 16-bit PCM.
class TrueSpeechStream : public CodecStream {
public:
    explicit TrueSpeechStream(std::unique_ptr<LoadedAudioDecoder> decoder)
        : decoder_(std::move(decoder)) {}

    bool Size(const uint8_t*, uint32_t sourceBytes, uint32_t& destinationBytes) override {
        // Only whole blocks count: 100 source bytes are 3 blocks, giving 3 × 480 = 1440 bytes, and
        // the 4 bytes left over are not counted.
        destinationBytes = sourceBytes / kTrueSpeechBlockBytes * kPcmBlockBytes;
        return true;
    }

    bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                 uint32_t destinationBytes, uint32_t flags, uint32_t& sourceUsed,
                 uint32_t& destinationUsed) override {
        // A new conversion sequence drops state carried over from the last block decoded.
        if (flags & kConvertStart) decoder_->Flush();
        // The smaller block count limits the work: 100 source bytes and 1000 destination bytes
        // give min(3, 2) = 2 blocks, so 64 bytes are used and 960 written. Zero blocks still
        // return true, with nothing used.
        const uint32_t blocks =
            std::min(sourceBytes / kTrueSpeechBlockBytes, destinationBytes / kPcmBlockBytes);
        sourceUsed = blocks * kTrueSpeechBlockBytes;
        destinationUsed = blocks * kPcmBlockBytes;
        if (blocks > 0)
            decoder_->DecodeExactly({source, sourceUsed},
                                    static_cast<int32_t>(blocks * kTrueSpeechBlockSamples),
                                    destination);
        return true;
    }

private:
    // 240 samples of 2 bytes each: 480 bytes of PCM per 32-byte block.
    static constexpr uint32_t kPcmBlockBytes = kTrueSpeechBlockSamples * 2;
    std::unique_ptr<LoadedAudioDecoder> decoder_;
};

}  // namespace

std::vector<uint8_t> TrueSpeechFormatRecord() {
    // Zero-filled, so the codec-specific bytes past the revision and the sample count stay zero.
    std::vector<uint8_t> r(kFormatRecordBytes + kTrueSpeechExtraBytes, 0);
    SetFormatU16(r, 0, kFormatTagTrueSpeech);
    SetFormatU16(r, 2, 1);
    SetFormatU32(r, 4, kRate);
    // 8000 samples per second / 240 per block × 32 bytes = 1066.7.
    SetFormatU32(r, 8, 1067);  // 32 bytes per 30 ms, rounded up
    SetFormatU16(r, 12, kTrueSpeechBlockBytes);
    SetFormatU16(r, 14, 1);
    SetFormatU16(r, 16, kTrueSpeechExtraBytes);
    SetFormatU16(r, 18, 1);  // revision
    SetFormatU16(r, 20, kTrueSpeechBlockSamples);
    return r;
}

// The names are copied into strings, so the caller's span need not outlive the driver.
TrueSpeechDriver::TrueSpeechDriver(std::span<const char* const> libraryNames)
    : libraryNames_(libraryNames.begin(), libraryNames.end()) {}

const AvCodecLibrary* TrueSpeechDriver::Library() const {
    // call_once loads the library once, even with concurrent callers. A failed load leaves
    // library_ null and is not tried again. The C-string pointers point into libraryNames_, which
    // lives as long as the driver.
    std::call_once(loadOnce_, [this] {
        std::vector<const char*> names;
        for (const std::string& n : libraryNames_) names.push_back(n.c_str());
        library_ = LoadAvCodec(names, kDecoderName);
    });
    return library_;
}

CodecDriverDetails TrueSpeechDriver::Details() const {
    return {"DSP Group TrueSpeech (FFmpeg's libavcodec)", kCodecSupportCodec, 1, false};
}

bool TrueSpeechDriver::FormatTag(uint32_t tagIndex, CodecFormatTag& tag) const {
    if (tagIndex != 0) return false;
    tag = {kFormatTagTrueSpeech, 1, kFormatRecordBytes + kTrueSpeechExtraBytes};
    return true;
}

bool TrueSpeechDriver::Format(uint16_t tag, uint32_t index, std::vector<uint8_t>& record) const {
    // Requiring the library here makes a format search find nothing when libavcodec cannot load,
    // while FormatTag still answers without it.
    if (tag != kFormatTagTrueSpeech || index != 0 || !Library()) return false;
    record = TrueSpeechFormatRecord();
    return true;
}

std::unique_ptr<CodecStream> TrueSpeechDriver::OpenStream(std::span<const uint8_t> source,
                                                          std::span<const uint8_t> destination) {
    // The source must be TrueSpeech, mono, 8000 Hz, and the destination 16-bit mono PCM at the
    // same rate. The library is only loaded once these checks pass.
    if (source.size() < kFormatRecordBytes || FormatU16(source, 0) != kFormatTagTrueSpeech ||
        FormatU16(source, 2) != 1 || FormatU32(source, 4) != kRate ||
        !IsPcm16(destination, 1, kRate))
        return nullptr;
    const AvCodecLibrary* library = Library();
    if (!library) return nullptr;
    std::unique_ptr<LoadedAudioDecoder> decoder =
        LoadedAudioDecoder::Open(*library, kDecoderName, kRate);
    if (!decoder) return nullptr;
    return std::make_unique<TrueSpeechStream>(std::move(decoder));
}

}  // namespace recplay
