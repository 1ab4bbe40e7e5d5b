#pragma once
// The fixed texts the audio decoder shows when a sound track cannot be opened. The
// recording then plays without sound.

namespace recplay::messages {

inline constexpr const char* kNoLayer3Codec =
    "This recording's sound needs an MPEG Layer III decoder, and none is installed. The recording "
    "plays without sound.";
inline constexpr const char* kLayer3StreamFailed =
    "The MPEG Layer III sound of this recording cannot be decoded. The recording plays without "
    "sound.";
inline constexpr const char* kLayer3SizeFailed =
    "The MPEG Layer III decoder cannot tell the size of this recording's sound. The recording "
    "plays "
    "without sound.";
inline constexpr const char* kNoTrueSpeechCodec =
    "This recording's sound needs a TrueSpeech decoder, and none is installed: install FFmpeg's "
    "libavcodec (any version) to hear it. The recording plays without sound.";
inline constexpr const char* kTrueSpeechStreamFailed =
    "The TrueSpeech sound of this recording cannot be decoded. The recording plays without sound.";

}  // namespace recplay::messages
