/*
 * Reads the leading structures of a recording's audio track for each of four coding kinds, checks
 * every count and offset against the track's byte range, and derives facts from the result.
 * ReadAudioTrackLayout checks that the range lies in the file and picks one reader by kind. That
 * reader seeks to trackPos and fills an AudioTrackLayout, and the layout is refused if
 * IsPlayablePcmFormat rejects its output format. AudioTrackDurationMs later takes that layout and
 * the same stream; for kind 2 it seeks back to the last block and inflates it. InflateBlock uses
 * one libdeflate decompressor per thread, made on first use and freed when the thread ends.
 */
#include "audio/audiotrack.h"

#include <libdeflate.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "platform/stream.h"

namespace recplay {

using namespace audiotrack;

namespace {

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Being thread_local, each thread allocates its own decompressor on its first call and keeps it
// for later calls; a failed allocation yields null, which InflateBlock refuses.
libdeflate_decompressor* ThreadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
        libdeflate_alloc_decompressor());
    return d.get();
}

// Reads WaveFormat::kSize bytes; on a short read format is left as it was and false is returned.
bool ReadFormat(Stream& file, WaveFormat& format) {
    uint8_t bytes[WaveFormat::kSize];
    if (!file.Read(bytes, sizeof bytes)) return false;
    format = WaveFormat::FromBytes(bytes);
    return true;
}

// A wave track is a 4-byte length followed by that many bytes of wave file. The length must cover
// the 44-byte header and fit after the length field: trackPos 1000 and trackEnd 2000 allow 44 …
// 996.
Result<AudioTrackLayout> ReadWave(Stream& file, int64_t trackPos, int64_t trackEnd) {
    AudioTrackLayout t;
    int32_t waveBytes = 0;
    uint8_t header[kWaveHeaderBytes];
    if (!file.Seek(trackPos) || !file.ReadInt32(waveBytes))
        return Damaged(Structure::AudioTrack, "wave track: its length cannot be read");
    if (waveBytes < kWaveHeaderBytes || waveBytes > trackEnd - trackPos - 4)
        return Damaged(Structure::AudioTrack, "wave track: its length " + std::to_string(waveBytes) +
                     " does not fit the track");
    if (!file.Read(header, sizeof header)) return Damaged(Structure::AudioTrack, "wave track: its header cannot be read");
    // Only the canonical shape is read: the chunk tags and lengths are not looked at.
    t.outputFormat = WaveFormat::FromFormatChunk(header + kWaveFormatChunkAt);
    // The samples follow the length field and the header: trackPos 1000 gives dataStart 1048.
    t.dataStart = trackPos + 4 + kWaveHeaderBytes;
    t.dataEnd = trackPos + 4 + waveBytes;
    return t;
}

// A packed track is a block count, then for each block a 4-byte packed length and that many zlib
// bytes. Each block is at least 4 bytes, so a 404-byte track allows at most 100 blocks.
Result<AudioTrackLayout> ReadPackedWave(Stream& file, int64_t trackPos, int64_t trackEnd) {
    AudioTrackLayout t;
    int32_t blockCount = 0;
    if (!file.Seek(trackPos) || !file.ReadInt32(blockCount))
        return Damaged(Structure::AudioTrack, "packed wave track: its block count cannot be read");
    // Every block takes at least its 4-byte length field.
    if (blockCount <= 0 || blockCount > (trackEnd - trackPos - 4) / 4)
        return Damaged(Structure::AudioTrack, "packed wave track: block count " + std::to_string(blockCount) +
                     " does not fit the track");
    t.blockPos.resize(static_cast<size_t>(blockCount));
    for (int32_t i = 0; i < blockCount; ++i) {
        // The position of each length field is kept so that later readers, such as
        // AudioTrackDurationMs, can seek straight to any block.
        t.blockPos[size_t(i)] = file.Position();
        int32_t packedBytes = 0;
        // Position() is now past the length field, so the packed bytes must end at or before
        // trackEnd.
        if (!file.ReadInt32(packedBytes) || packedBytes < 0 || packedBytes > kMaxPackedBytes ||
            packedBytes > trackEnd - file.Position() || !file.Skip(packedBytes))
            return Damaged(Structure::AudioTrack, "packed wave track: block " + std::to_string(i) + " has a bad length");
    }
    t.dataEnd = file.Position();

    std::vector<uint8_t> packed;
    int32_t packedBytes = 0;
    // Block 0 is read a second time because only its inflated content holds the wave header, and
    // with it the format.
    if (!file.Seek(t.blockPos[0]) || !file.ReadInt32(packedBytes) ||
        !file.ReadBytes(packedBytes, packed))
        return Damaged(Structure::AudioTrack, "packed wave track: block 0 cannot be read");
    // The buffer holds one piece; a block that inflates to more comes back as kTooLarge.
    std::vector<uint8_t> content(kPackedPieceBytes);
    const InflatedBlock block0 =
        InflateBlock(packed.data(), packedBytes, content.data(), kPackedPieceBytes);
    if (block0.status == InflatedBlock::kTooLarge)
        return Damaged(Structure::AudioTrack, "packed wave track: block 0 inflates to more than 100000 bytes");
    if (block0.status != InflatedBlock::kOk)
        return Damaged(Structure::AudioTrack, "packed wave track: block 0 does not inflate");
    // The format chunk sits at offset 20 of the 44-byte header, so a shorter block 0 cannot supply
    // it.
    if (block0.bytes < kWaveHeaderBytes)
        return Damaged(Structure::AudioTrack, "packed wave track: block 0 holds no whole wave header");
    t.firstBlockBytes = block0.bytes;
    t.outputFormat = WaveFormat::FromFormatChunk(content.data() + kWaveFormatChunkAt);
    return t;
}

// The track holds the output format, the coded format, frames per block, the block count, N + 1
// table entries, the data length, then the block data.
Result<AudioTrackLayout> ReadMpegLayer3(Stream& file, int64_t trackPos, int64_t trackEnd) {
    AudioTrackLayout t;
    int32_t blockCount = 0;
    if (!file.Seek(trackPos) || !ReadFormat(file, t.outputFormat) ||
        !ReadFormat(file, t.codedFormat) || !file.ReadInt32(t.framesPerBlock) ||
        !file.ReadInt32(blockCount))
        return Damaged(Structure::AudioTrack, "Layer III track: its header cannot be read");
    if (t.framesPerBlock < 1 || t.framesPerBlock > kMaxFramesPerBlock)
        return Damaged(Structure::AudioTrack, "Layer III track: frames per block " + std::to_string(t.framesPerBlock) +
                     " out of range");
    if (t.codedFormat.nSamplesPerSec == 0)
        return Damaged(Structure::AudioTrack, "Layer III track: the coded format has no sample rate");
    // No block leaves nothing to measure the frame size by: the track is refused.
    if (blockCount <= 0 || blockCount > (trackEnd - file.Position()) / 4 - 2)
        return Damaged(Structure::AudioTrack, "Layer III track: block count " + std::to_string(blockCount) +
                     " does not fit the track");
    // The count check allowed at most (bytes left)/4 − 2 blocks, so the N + 1 entries and the data
    // length fit. With 48 bytes left there are at most 10 blocks: 11 entries plus 1 length.
    const auto n = static_cast<size_t>(blockCount);
    std::vector<uint8_t> table;
    int32_t dataBytes = 0;
    if (!file.ReadBytes(int64_t(n + 1) * 4, table) || !file.ReadInt32(dataBytes))
        return Damaged(Structure::AudioTrack, "Layer III track: its block table cannot be read");
    // Offsets in the table are relative to this point, the first byte after the data length.
    t.dataStart = file.Position();
    if (dataBytes < 0 || dataBytes > trackEnd - t.dataStart)
        return Damaged(Structure::AudioTrack, "Layer III track: its block data does not fit the track");
    t.dataEnd = t.dataStart + dataBytes;
    t.blockOffsets.resize(n + 1);
    for (size_t i = 0; i < n; ++i) t.blockOffsets[i] = LoadInt32(&table[i * 4]);
    t.blockOffsets[n] = dataBytes;  // the stored entry N is not used
    // Offsets must start at zero or more and rise strictly up to dataBytes, so every block is
    // non-empty and lies in the data. With N = 2, offsets 0 and 400 and dataBytes 400, block 1 is
    // refused.
    for (size_t i = 0; i < n; ++i) {
        if (t.blockOffsets[i] < 0 || t.blockOffsets[i] >= t.blockOffsets[i + 1])
            return Damaged(Structure::AudioTrack, "Layer III track: block " + std::to_string(i) + " has a bad offset");
    }
    return t;
}

// The track holds the output format, the coded format, the data length and the coded data, which
// runs to dataEnd.
Result<AudioTrackLayout> ReadTrueSpeech(Stream& file, int64_t trackPos, int64_t trackEnd) {
    AudioTrackLayout t;
    int32_t dataBytes = 0;
    if (!file.Seek(trackPos) || !ReadFormat(file, t.outputFormat) ||
        !ReadFormat(file, t.codedFormat) || !file.ReadInt32(dataBytes))
        return Damaged(Structure::AudioTrack, "TrueSpeech track: its header cannot be read");
    t.dataStart = file.Position();
    if (dataBytes < 0 || dataBytes > trackEnd - t.dataStart)
        return Damaged(Structure::AudioTrack, "TrueSpeech track: its data does not fit the track");
    t.dataEnd = t.dataStart + dataBytes;
    return t;
}

}  // namespace

// The block align must be channels × bytes per sample: 2 channels of 16 bits need 4.
bool IsPlayablePcmFormat(const WaveFormat& f) {
    return f.wFormatTag == kWaveFormatPcm && f.nChannels >= 1 && f.nChannels <= kMaxChannels &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           f.nBlockAlign == f.nChannels * (f.wBitsPerSample / 8) && f.nSamplesPerSec >= 1 &&
           f.nSamplesPerSec <= kMaxSamplesPerSec && f.nAvgBytesPerSec >= 1 &&
           f.nAvgBytesPerSec <= kMaxAvgBytesPerSec;
}

// For example, 1500 ms at avg 176400 with block align 4 gives seconds 1 and rest 88200, so 264600
// bytes, already a multiple of 4.
int64_t MsToBytes(int64_t ms, const WaveFormat& format) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const int64_t avg = format.nAvgBytesPerSec;
    // Whole seconds and the rest apart: the same result as ms × avg / 1000, but the product
    // of a time far into a long recording and a high byte rate cannot overflow. Bytes that do
    // not fit saturate; they lie past the end of any track.
    const int64_t seconds = ms / 1000;
    const int64_t rest = ms % 1000 * avg / 1000;  // the sign of ms, less than avg in size
    int64_t bytes = 0;
    // The condition seconds × avg + rest ≤ kMax is tested as seconds ≤ (kMax − rest) / avg, so the
    // product is never formed when it would overflow. With avg 0, rest is 0 and the result is 0.
    if (avg != 0 && ms >= 0 && seconds > (kMax - rest) / avg)
        bytes = kMax;
    else if (avg != 0 && ms < 0 && seconds < (kMin - rest) / avg)
        bytes = kMin;
    else
        bytes = seconds * avg + rest;
    // Even, and whole sample frames: a frame of four or more bytes must not be split.
    int64_t align = std::max<int64_t>(format.nBlockAlign, 1);
    // An odd align is doubled to make it even: mono 8-bit has align 1, so 1001 bytes become 1000.
    if (align % 2 != 0) align *= 2;
    return bytes - bytes % align;
}

// The stored record is copied as the head, with cbSize set to the bytes that follow it. As an
// example of the block size, avg 16000 at 44100 samples per second gives 16000 × 576 / 44100 =
// 208.
std::array<uint8_t, kLayer3FormatBytes> MpegLayer3Format(const WaveFormat& stored) {
    std::array<uint8_t, kLayer3FormatBytes> b{};
    WaveFormat head = stored;
    head.cbSize = kLayer3FormatBytes - WaveFormat::kSize;
    const auto bytes = head.ToBytes();
    std::copy(bytes.begin(), bytes.end(), b.begin());
    // Unsigned 32-bit arithmetic, low 16 bits kept, as the codec expects the field.
    const uint32_t blockSize =
        stored.nSamplesPerSec == 0
            ? 0
            : static_cast<uint32_t>(stored.nAvgBytesPerSec * uint32_t{kLayer3FrameSamples}) /
                  stored.nSamplesPerSec;
    StoreInt16(&b[18], 1);  // wID: MPEGLAYER3_ID_MPEG
    StoreInt32(&b[20], 2);  // fdwFlags: MPEGLAYER3_FLAG_PADDING_OFF
    StoreInt16(&b[24], static_cast<int16_t>(blockSize & 0xFFFF));
    StoreInt16(&b[26], 1);  // nFramesPerBlock
    StoreInt16(&b[28], 0);  // nCodecDelay
    return b;
}

// The result is kDamaged for a null decompressor, null input, a non-positive packed length, a
// negative capacity or any libdeflate error except lack of space. It is kTooLarge when the output
// would exceed capacity. A stream shorter than capacity still succeeds, with its actual size.
InflatedBlock InflateBlock(const uint8_t* packed, int32_t packedBytes, uint8_t* out,
                           int32_t capacity) {
    InflatedBlock result;
    libdeflate_decompressor* d = ThreadDecompressor();
    if (d == nullptr || packed == nullptr || packedBytes <= 0 || capacity < 0) return result;
    size_t actual = 0;
    switch (libdeflate_zlib_decompress(d, packed, size_t(packedBytes), out, size_t(capacity),
                                       &actual)) {
        case LIBDEFLATE_SUCCESS:
            result.status = InflatedBlock::kOk;
            result.bytes = static_cast<int32_t>(actual);
            break;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            result.status = InflatedBlock::kTooLarge;
            break;
        default:
            break;
    }
    return result;
}

Result<AudioTrackLayout> ReadAudioTrackLayout(Stream& file, int32_t kind, int64_t trackPos,
                                              int64_t trackEnd) {
    // The whole range must lie in the file, so the readers can measure every count against
    // trackEnd.
    if (trackPos < 0 || trackEnd <= trackPos || trackEnd > file.Size())
        return Damaged(Structure::AudioTrack, "audio track: it does not lie inside the file");
    // The refusal is set up front so that the default case can return it unchanged.
    Result<AudioTrackLayout> t =
        Damaged(Structure::AudioTrack, "audio track: coding kind " + std::to_string(kind) + " is not played");
    switch (kind) {
        case akWave:
            t = ReadWave(file, trackPos, trackEnd);
            break;
        case akPackedWave:
            t = ReadPackedWave(file, trackPos, trackEnd);
            break;
        case akMpegLayer3:
            t = ReadMpegLayer3(file, trackPos, trackEnd);
            break;
        case akTrueSpeech:
            t = ReadTrueSpeech(file, trackPos, trackEnd);
            break;
        default:
            return t;
    }
    if (!t) return t;
    // kind is set only once a reader has succeeded; AudioTrackDurationMs picks its case by it.
    t->kind = kind;
    // For kinds 1 and 2 the format is the one from the wave header; for kinds 5 and 6 it is the
    // first stored record.
    if (!IsPlayablePcmFormat(t->outputFormat))
        return Damaged(Structure::AudioTrack, "audio track: its sound format cannot be played");
    return t;
}

// Kind 1 divides the sample bytes by the output byte rate: 176400 bytes at 176400 per second give
// 1000 ms.
std::optional<int64_t> AudioTrackDurationMs(Stream& file, const AudioTrackLayout& t) {
    const int64_t avg = t.outputFormat.nAvgBytesPerSec;
    if (avg <= 0) return std::nullopt;
    switch (t.kind) {
        case akWave:
            return (t.dataEnd - t.dataStart) * 1000 / avg;
        case akPackedWave: {
            if (t.blockPos.empty()) return std::nullopt;
            int32_t packedBytes = 0;
            std::vector<uint8_t> packed;
            std::vector<uint8_t> content(kPackedPieceBytes);
            // This moves the stream's position. Every block but the last is taken to hold a full
            // 100000-byte piece.
            if (!file.Seek(t.blockPos.back()) || !file.ReadInt32(packedBytes) ||
                !file.ReadBytes(packedBytes, packed))
                return std::nullopt;
            const InflatedBlock last =
                InflateBlock(packed.data(), packedBytes, content.data(), kPackedPieceBytes);
            if (last.status != InflatedBlock::kOk) return std::nullopt;
            // Three blocks whose last inflates to 50044 bytes give 250044 wave bytes, less the
            // 44-byte header, so 250000; at 176400 per second that is 1417 ms.
            const int64_t waveBytes =
                int64_t(t.blockPos.size() - 1) * kPackedPieceBytes + last.bytes;
            return std::max<int64_t>(waveBytes - kWaveHeaderBytes, 0) * 1000 / avg;
        }
        case akMpegLayer3:
            if (t.codedFormat.nAvgBytesPerSec == 0) return std::nullopt;
            // The coded bytes over the coded byte rate give only an estimate, since this track's
            // output is PCM of another rate.
            return (t.dataEnd - t.dataStart) * 1000 / t.codedFormat.nAvgBytesPerSec;
        case akTrueSpeech:
            // Only whole 32-byte blocks count: 3200 bytes are 100 blocks, or 3000 ms, and a
            // trailing partial block adds nothing.
            return (t.dataEnd - t.dataStart) / kTsBlockBytes * kTsBlockMs;
        default:
            return std::nullopt;
    }
}

}  // namespace recplay
