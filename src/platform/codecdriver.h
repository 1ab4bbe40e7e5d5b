#pragma once
// What a codec driver of the codec manager offers: its details, its format tags and formats,
// and conversion streams between two wave format records. The manager's call shapes follow
// an audio compression manager (acmDriverDetails, acmFormatTagDetails,
// acmFormatDetails, acmStreamOpen, acmStreamSize, acmStreamConvert).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace recplay {

// Support flags of a driver (ACMDRIVERDETAILS_SUPPORTF_*).
inline constexpr uint32_t kCodecSupportCodec = 0x00000001;      // converts between format tags
inline constexpr uint32_t kCodecSupportConverter = 0x00000002;  // converts within one tag
inline constexpr uint32_t kCodecSupportFilter = 0x00000004;

// Conversion flags (ACM_STREAMCONVERTF_*).
inline constexpr uint32_t kConvertBlockAlign = 0x00000004;  // only whole source blocks
inline constexpr uint32_t kConvertStart = 0x00000010;
inline constexpr uint32_t kConvertEnd = 0x00000020;

// The fixed part of a wave format record (WAVEFORMATEX); cbSize extra bytes follow it.
inline constexpr uint32_t kFormatRecordBytes = 18;

// A driver's details (ACMDRIVERDETAILS, the fields the player reads).
struct CodecDriverDetails {
    std::string shortName;
    uint32_t supportFlags = 0;
    uint32_t formatTagCount = 0;  // cFormatTags
    bool canEncode = false;       // offers PCM → coded streams
};

// One format tag of a driver (ACMFORMATTAGDETAILS).
struct CodecFormatTag {
    uint16_t formatTag = 0;
    uint32_t formatCount = 0;  // cStandardFormats: format indices 0 … formatCount − 1
    uint32_t formatBytes = 0;  // cbFormatSize: the largest record of the tag
};

// Reads a little-endian field of a format record (the caller checks the record's size).
inline uint16_t FormatU16(std::span<const uint8_t> record, size_t at) {
    return static_cast<uint16_t>(record[at] | (record[at + 1] << 8));
}
inline uint32_t FormatU32(std::span<const uint8_t> record, size_t at) {
    return FormatU16(record, at) | (static_cast<uint32_t>(FormatU16(record, at + 2)) << 16);
}
inline void SetFormatU16(std::span<uint8_t> record, size_t at, uint16_t value) {
    record[at] = static_cast<uint8_t>(value);
    record[at + 1] = static_cast<uint8_t>(value >> 8);
}
inline void SetFormatU32(std::span<uint8_t> record, size_t at, uint32_t value) {
    SetFormatU16(record, at, static_cast<uint16_t>(value));
    SetFormatU16(record, at + 2, static_cast<uint16_t>(value >> 16));
}

// Whether record is 16-bit PCM (tag 1) with these channels and this rate.
inline bool IsPcm16(std::span<const uint8_t> record, uint16_t channels, uint32_t samplesPerSec) {
    return record.size() >= kFormatRecordBytes && FormatU16(record, 0) == 1 &&
           FormatU16(record, 2) == channels && FormatU32(record, 4) == samplesPerSec &&
           FormatU16(record, 12) == channels * 2 && FormatU16(record, 14) == 16;
}

// An open conversion stream of a driver; one call at a time.
class CodecStream {
public:
    virtual ~CodecStream() = default;
    // The largest destination byte count that sourceBytes of source can give
    // (acmStreamSize, ACM_STREAMSIZEF_SOURCE). source may be null; a driver then answers
    // from the count and the formats alone.
    virtual bool Size(const uint8_t* source, uint32_t sourceBytes, uint32_t& destinationBytes) = 0;
    // Converts from source into destination (acmStreamConvert) with kConvert* flags;
    // sourceUsed and destinationUsed tell how much was consumed and written.
    virtual bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                         uint32_t destinationBytes, uint32_t flags, uint32_t& sourceUsed,
                         uint32_t& destinationUsed) = 0;
};

// A codec driver that can be registered with the codec manager.
class CodecDriver {
public:
    virtual ~CodecDriver() = default;
    virtual CodecDriverDetails Details() const = 0;
    // Opening and closing the driver (acmDriverOpen, acmDriverClose); Open may refuse.
    virtual bool Open() { return true; }
    virtual void Close() {}
    // Format tag tagIndex, 0 … formatTagCount − 1; false when there is none.
    virtual bool FormatTag(uint32_t tagIndex, CodecFormatTag& tag) const = 0;
    // The complete record (18 + cbSize bytes) of format index of tag; false when none.
    virtual bool Format(uint16_t tag, uint32_t index, std::vector<uint8_t>& record) const = 0;
    // A stream between two complete format records; null when the driver does not convert
    // between them.
    virtual std::unique_ptr<CodecStream> OpenStream(std::span<const uint8_t> source,
                                                    std::span<const uint8_t> destination) = 0;
};

}  // namespace recplay
