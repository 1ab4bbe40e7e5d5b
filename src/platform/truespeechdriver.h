#pragma once
// The DSP Group TrueSpeech codec driver (format tag 0x0022) on the truespeech decoder of
// FFmpeg's libavcodec, loaded when a TrueSpeech stream is first wanted.

#include <mutex>
#include <string>

#include "platform/avcodecloader.h"
#include "platform/codecdriver.h"

namespace recplay {

inline constexpr uint16_t kFormatTagTrueSpeech = 0x0022;
inline constexpr uint32_t kTrueSpeechBlockBytes = 32;
inline constexpr uint32_t kTrueSpeechBlockSamples = 240;

// Decodes 32-byte TrueSpeech blocks to 240 samples each of 8000 Hz mono 16-bit PCM; the
// decoder's state runs on from one conversion to the next. It lists one format, the standard
// 8000 Hz mono record, and does not encode (there is no open TrueSpeech encoder).
//
// libavcodec is looked for the first time the driver's format is listed or a stream opened,
// by the names given (the known ones by default). Where none loads with a TrueSpeech decoder,
// the driver still names its format tag but lists no format and opens no stream, so that a
// search for a TrueSpeech format finds none; other tracks never load libavcodec.
class TrueSpeechDriver : public CodecDriver {
public:
    explicit TrueSpeechDriver(std::span<const char* const> libraryNames = kAvCodecLibraryNames);
    CodecDriverDetails Details() const override;
    bool FormatTag(uint32_t tagIndex, CodecFormatTag& tag) const override;
    bool Format(uint16_t tag, uint32_t index, std::vector<uint8_t>& record) const override;
    std::unique_ptr<CodecStream> OpenStream(std::span<const uint8_t> source,
                                            std::span<const uint8_t> destination) override;

private:
    // The loaded library, or null when none loads; looked for once.
    const AvCodecLibrary* Library() const;

    std::vector<std::string> libraryNames_;
    mutable std::once_flag loadOnce_;
    mutable const AvCodecLibrary* library_ = nullptr;
};

// Format index 0 of tag 0x0022: 8000 Hz, mono, 1067 bytes per second, block align 32, one bit
// per sample, cbSize 32; the 32 codec-specific bytes are a u16 revision (1), a u16 count of
// samples per block (240) and 28 zero bytes.
std::vector<uint8_t> TrueSpeechFormatRecord();

}  // namespace recplay
