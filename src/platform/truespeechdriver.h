#pragma once
// The DSP Group TrueSpeech codec driver (format tag 0x0022) on libavcodec's truespeech decoder.

#include "platform/codecdriver.h"

namespace recplay {

inline constexpr uint16_t kFormatTagTrueSpeech = 0x0022;
inline constexpr uint32_t kTrueSpeechBlockBytes = 32;
inline constexpr uint32_t kTrueSpeechBlockSamples = 240;

// Decodes 32-byte TrueSpeech blocks to 240 samples each of 8000 Hz mono 16-bit PCM; the
// decoder's state runs on from one conversion to the next. It lists one format, the standard
// 8000 Hz mono record, and does not encode (there is no open TrueSpeech encoder).
class TrueSpeechDriver : public CodecDriver {
public:
    CodecDriverDetails Details() const override;
    bool FormatTag(uint32_t tagIndex, CodecFormatTag& tag) const override;
    bool Format(uint16_t tag, uint32_t index, std::vector<uint8_t>& record) const override;
    std::unique_ptr<CodecStream> OpenStream(std::span<const uint8_t> source,
                                            std::span<const uint8_t> destination) override;
};

// Format index 0 of tag 0x0022: 8000 Hz, mono, 1067 bytes per second, block align 32, one bit
// per sample, cbSize 32; the 32 codec-specific bytes are a u16 revision (1), a u16 count of
// samples per block (240) and 28 zero bytes.
std::vector<uint8_t> TrueSpeechFormatRecord();

}  // namespace recplay
