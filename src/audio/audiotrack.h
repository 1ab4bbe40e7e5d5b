#pragma once
// The audio track of a recording: the four coding kinds, their fixed sizes and the limits
// a track is held to, and the reader of a track's leading structures. Every count and
// offset is checked against the track's bytes before anything is allocated or read.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "container/result.h"
#include "container/waveformat.h"

namespace recplay {

class Stream;

// The audio coding kinds of the settings block; any other value means no playable sound.
enum AudioCodingKind : int32_t {
    akWave = 1,        // one canonical wave file
    akPackedWave = 2,  // the wave file in zlib-packed pieces of 100000 bytes
    akMpegLayer3 = 5,  // Layer III frames in blocks, with a table of block offsets
    akTrueSpeech = 6,  // a TrueSpeech stream of 32-byte blocks
};

namespace audiotrack {

inline constexpr int kWaveHeaderBytes = 44;    // the canonical RIFF WAVE header
inline constexpr int kWaveFormatChunkAt = 20;  // its 16 format bytes
inline constexpr int kWaveFormatChunkBytes = 16;
inline constexpr int kPackedPieceBytes = 100000;  // wave-file bytes per packed block
inline constexpr int kMaxPackedBytes = 125000;    // packedBytes of one block, at most
inline constexpr int kChunkSeconds = 30;          // a chunk of kinds 1, 2 and 6
inline constexpr int kTsBlockBytes = 32;          // one TrueSpeech block …
inline constexpr int kTsBlockSamples = 240;       // … holds 240 samples …
inline constexpr int kTsBlockMs = 30;             // … that is, 30 milliseconds
inline constexpr int kTsChunkBlocks = 1000;       // blocks per chunk
inline constexpr int kLayer3FormatBytes = 30;     // the MPEGLAYER3WAVEFORMAT handed to the codec
inline constexpr int kLayer3FrameSamples = 576;

// Limits of the PCM the player plays.
inline constexpr int kMaxChannels = 8;
inline constexpr uint32_t kMaxSamplesPerSec = 384000;
inline constexpr uint32_t kMaxAvgBytesPerSec = kMaxSamplesPerSec * kMaxChannels * 2;
inline constexpr int32_t kMaxFramesPerBlock = 65535;
// The most PCM bytes one codec conversion may be asked to produce.
inline constexpr int32_t kMaxConvertedBytes = 64 * 1024 * 1024;

}  // namespace audiotrack

// A track's leading structures, checked against the track's bytes. Offsets are absolute.
struct AudioTrackLayout {
    int32_t kind = 0;
    WaveFormat outputFormat;  // the PCM that decoding yields
    // Kind 1: the samples; kind 2: dataEnd is one past the last block; kind 5: the block data;
    // kind 6: the coded data.
    int64_t dataStart = 0;
    int64_t dataEnd = 0;
    std::vector<int64_t> blockPos;  // kind 2: where each block's length field lies
    int32_t firstBlockBytes = 0;    // kind 2: what block 0 inflates to
    WaveFormat codedFormat;         // kinds 5 and 6: the second stored record
    int32_t framesPerBlock = 0;     // kind 5
    std::vector<int32_t>
        blockOffsets;  // kind 5: N + 1 entries from the block data, entry N its size
};

// Whether a PCM record is one the player plays: PCM tag, 1 … 8 channels of 8 or 16 bits,
// the block align those give, a rate and an average byte rate within the limits.
bool IsPlayablePcmFormat(const WaveFormat& format);

// Milliseconds of sound to bytes of format: ms × avg / 1000 in 64 bits, rounded down, then
// down to a whole number of sample frames and to an even number. A result too large for 64
// bits saturates before it is aligned.
int64_t MsToBytes(int64_t ms, const WaveFormat& format);

// The MPEGLAYER3WAVEFORMAT built from a stored Layer III record (cbSize 12, MPEG id,
// padding off, the block size of one frame, one frame per block, no codec delay).
std::array<uint8_t, audiotrack::kLayer3FormatBytes> MpegLayer3Format(const WaveFormat& stored);

// What inflating one zlib stream gave.
struct InflatedBlock {
    enum Status { kOk, kDamaged, kTooLarge };
    Status status = kDamaged;
    int32_t bytes = 0;  // kOk: the inflated size
};

// Inflates one zlib stream into out, which holds capacity bytes.
InflatedBlock InflateBlock(const uint8_t* packed, int32_t packedBytes, uint8_t* out,
                           int32_t capacity);

// Reads the leading structures of the track of this kind that lies in [trackPos, trackEnd)
// of file. Kind 2 also inflates block 0 for the format.
Result<AudioTrackLayout> ReadAudioTrackLayout(Stream& file, int32_t kind, int64_t trackPos,
                                              int64_t trackEnd);

// How long the track plays: exact for kinds 1, 2 (the last block is inflated) and 6; for kind 5
// an estimate from the coded byte rate. Nothing when it cannot be told.
std::optional<int64_t> AudioTrackDurationMs(Stream& file, const AudioTrackLayout& layout);

}  // namespace recplay
