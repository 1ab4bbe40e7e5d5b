#pragma once
// The MPEG Layer III codec driver (format tag 0x0055) on libmpg123.

#include "platform/codecdriver.h"

namespace recplay {

inline constexpr uint16_t kFormatTagMpegLayer3 = 0x0055;

// Decodes Layer III frames to 16-bit PCM of the frames' rate and channel count. Each frame
// gives exactly its samples (no frame is held back), so the size query is exact when it is
// given the source; the decoder's state runs on from one conversion to the next. It lists one
// format per common rate and channel count; it does not encode.
class Layer3Driver : public CodecDriver {
public:
    CodecDriverDetails Details() const override;
    bool FormatTag(uint32_t tagIndex, CodecFormatTag& tag) const override;
    bool Format(uint16_t tag, uint32_t index, std::vector<uint8_t>& record) const override;
    std::unique_ptr<CodecStream> OpenStream(std::span<const uint8_t> source,
                                            std::span<const uint8_t> destination) override;
};

}  // namespace recplay
