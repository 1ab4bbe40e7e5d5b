#pragma once
// The two wrappers around the codec manager that the audio decoder uses: TrueSpeechCodec for
// TrueSpeech (finds the driver that lists a format, opens encode and decode streams on it,
// converts in pieces) and Layer3Codec for MPEG Layer III (opens one decode stream on whichever
// driver the manager chooses and keeps the codec's state from block to block).

#include <cstdint>
#include <memory>
#include <vector>

namespace recplay {

class CodecManager;
struct CodecSearch;
class CodecDriverHandle;
class CodecStreamHandle;

// Identifies a driver of the codec manager's registry (0: none).
using CodecDriverId = uint32_t;

// The wrappers' own messages, one per place of failure; the caption names the codec.
namespace codecmessages {
inline constexpr const char* kTrueSpeechDriverOpen =
    "TrueSpeech codec: the codec driver cannot be opened.";
inline constexpr const char* kTrueSpeechEncodeStream =
    "TrueSpeech codec: the encoding stream cannot be opened with the recording's formats.";
inline constexpr const char* kTrueSpeechDecodeStream =
    "TrueSpeech codec: the decoding stream cannot be opened with the recording's formats.";
inline constexpr const char* kTrueSpeechSize =
    "TrueSpeech codec: the size of the decoded sound cannot be found.";
inline constexpr const char* kTrueSpeechConvert = "TrueSpeech codec: the sound cannot be decoded.";
inline constexpr const char* kLayer3Stream =
    "MPEG Layer III codec: the decoding stream cannot be opened with the recording's formats.";
inline constexpr const char* kLayer3Size =
    "MPEG Layer III codec: the size of the decoded sound cannot be found.";
}  // namespace codecmessages

// TrueSpeech through the codec manager.
class TrueSpeechCodec {
public:
    explicit TrueSpeechCodec(CodecManager& manager);
    virtual ~TrueSpeechCodec();
    TrueSpeechCodec(const TrueSpeechCodec&) = delete;
    TrueSpeechCodec& operator=(const TrueSpeechCodec&) = delete;

    // The largest format record of the manager; callers size their format buffers with it.
    int32_t MaxFormatBytes() const;
    // True when some driver lists a format of this tag at this format index; the complete
    // record (18 + cbSize bytes) is copied into resultFormat (resultBytes large) and the
    // driver's id returned. Every driver is examined and the last match wins; a driver that
    // cannot be opened ends the search.
    bool FindDriver(uint16_t tag, uint16_t index, uint8_t* resultFormat, int32_t resultBytes, CodecDriverId& driverId);
    // Copies 18 + cbSize bytes of each format record.
    void SetFormats(const uint8_t* pcmFormat, const uint8_t* codedFormat);
    // Opens the driver, the encode stream (only when the driver offers encoding) and the
    // decode stream; each failure shows its message and returns false.
    bool OpenStreams(CodecDriverId driverId);
    // destinationBytes 0: a size query (the largest PCM size sourceBytes can give), the
    // destination untouched and allowed null. Otherwise converts all of the source in pieces
    // of 50000 bytes and sets destinationBytes to the PCM bytes written; destinationBytes on
    // entry is the destination's size, never written past.
    bool Convert(const uint8_t* source, int32_t sourceBytes, uint8_t* destination, int32_t& destinationBytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// MPEG Layer III through the codec manager.
class Layer3Codec {
public:
    explicit Layer3Codec(CodecManager& manager);
    virtual ~Layer3Codec();
    Layer3Codec(const Layer3Codec&) = delete;
    Layer3Codec& operator=(const Layer3Codec&) = delete;

    int32_t MaxFormatBytes() const;
    // Whether at least one enabled codec driver lists the tag (drivers without the codec
    // support flag never count).
    bool HasCodecFor(uint16_t tag);
    void SetFormats(const uint8_t* pcmFormat, const uint8_t* codedFormat);
    // Opens the decode stream on whichever driver the manager chooses.
    bool OpenStream();
    // The same size query convention as TrueSpeechCodec; the Layer III driver answers it exactly from
    // the source's frames (a null source gets an estimate from the coded format's byte rate).
    // Otherwise one conversion of the whole source into destinationBytes bytes at most, with
    // the codec's state carried on from the previous call.
    bool Convert(const uint8_t* source, int32_t sourceBytes, uint8_t* destination, int32_t& destinationBytes);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace recplay
