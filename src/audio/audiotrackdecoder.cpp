#include "audio/audiotrackdecoder.h"

#include <algorithm>
#include <cstring>

#include "audio/audiomessages.h"
#include "audio/codecwrappers.h"
#include "platform/codecmanager.h"
#include "platform/messages.h"
#include "platform/stream.h"

namespace recplay {

using namespace audiotrack;

namespace {

// One conversion through a codec wrapper: the size query, then the conversion into a buffer
// of the answer's size. Nothing when either call fails or the codec's counts cannot be true.
template <class Codec>
std::optional<AudioChunk> ConvertCoded(Codec& codec, const std::vector<uint8_t>& coded) {
    const auto sourceBytes = static_cast<int32_t>(coded.size());
    int32_t answer = 0;
    if (!codec.Convert(coded.data(), sourceBytes, nullptr, answer)) return std::nullopt;
    if (answer < 0 || answer > kMaxConvertedBytes) return std::nullopt;
    AudioChunk chunk(static_cast<size_t>(answer));
    if (answer == 0) return chunk;  // a zero destination would ask for the size again
    int32_t produced = answer;
    if (!codec.Convert(coded.data(), sourceBytes, chunk.data(), produced)) return std::nullopt;
    if (produced < 0 || produced > answer) return std::nullopt;
    chunk.resize(static_cast<size_t>(produced));
    return chunk;
}

// The most a packed chunk reserves before its blocks are inflated.
constexpr int64_t kReserveLimit = 4 << 20;

void DropFront(AudioChunk& chunk, int64_t skip) {
    chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(skip));
}

}  // namespace

class AudioTrackDecoder::Track {
public:
    explicit Track(CodecManager& codecs) : codecs_(codecs) {}
    ~Track() {
        // The codecs go before the stream they were fed from.
        mp3Decoder_.reset();
        tsCodec_.reset();
    }

    bool Open(const std::string& fileName, int32_t kind, int64_t trackPos, int64_t trackEnd);
    std::optional<AudioChunk> DecodeNext();

    int64_t seekMs_ = -1;  // pending start time of the next DecodeNext; negative: none
    WaveFormat outputFormat_;

private:
    bool OpenMpegLayer3(const AudioTrackLayout& layout);
    bool OpenTrueSpeech(const AudioTrackLayout& layout);
    bool CodecFormatsFit() const;
    std::optional<AudioChunk> DecodeWave();
    std::optional<AudioChunk> DecodePackedWave();
    std::optional<AudioChunk> DecodeMpegLayer3();
    std::optional<AudioChunk> DecodeTrueSpeech();

    CodecManager& codecs_;
    int32_t kind_ = 0;
    std::unique_ptr<FileStream> stream_;   // the track's own stream on the player file
    int64_t readPos_ = 0;                  // kinds 1, 2, 6: the next stored byte to read
    int64_t dataEnd_ = 0;                  // kinds 1, 2, 6: one past the stored data
    int64_t dataStart_ = 0;                // kinds 1, 5, 6: first sample, block data, coded data
    std::vector<int64_t> blockPos_;        // kind 2: each block's length field
    std::vector<uint8_t> pcmFormatBuf_;    // kinds 5, 6: handed to the codec wrapper
    std::vector<uint8_t> codedFormatBuf_;  // kinds 5, 6
    WaveFormat storedPcmFormat_;
    WaveFormat storedCodedFormat_;
    int32_t maxFormatBytes_ = 0;
    std::unique_ptr<Layer3Codec> mp3Decoder_;
    int32_t mp3BlockCount_ = 0;
    std::vector<int32_t> mp3BlockOffsets_;  // N + 1 entries; entry N is mp3DataBytes_
    int32_t mp3DataBytes_ = 0;
    int32_t framesPerBlock_ = 0;
    int32_t mp3Block_ = 0;            // the next block to decode
    int64_t firstBlockPcmBytes_ = 0;  // PCM bytes block 0 yields
    int64_t blockPcmBytes_ = 0;       // PCM bytes every later block yields
    int32_t tsBlockBytes_ = kTsBlockBytes;
    int32_t tsBlockSamples_ = kTsBlockSamples;
    std::unique_ptr<TrueSpeechCodec> tsCodec_;
    CodecDriverId tsDriverId_ = 0;
};

AudioTrackDecoder::AudioTrackDecoder(CodecManager& codecs) : codecs_(codecs) {}

AudioTrackDecoder::~AudioTrackDecoder() {
    CloseTrack();
}

bool AudioTrackDecoder::OpenTrack(const std::string& fileName, int32_t kind, int64_t trackPos,
                                 int64_t trackEnd) {
    CloseTrack();
    // The new track is this thread's alone until it is put in place.
    auto track = std::make_unique<Track>(codecs_);
    const bool usable = track->Open(fileName, kind, trackPos, trackEnd);
    std::lock_guard lock(mutex_);
    track_ = std::move(track);
    usable_ = usable;
    kind_ = kind;
    return usable;
}

void AudioTrackDecoder::SetSeekMs(int64_t ms) {
    std::lock_guard lock(mutex_);
    if (track_) track_->seekMs_ = ms < 0 ? -1 : ms;
}

std::optional<AudioChunk> AudioTrackDecoder::DecodeNext() {
    std::lock_guard lock(mutex_);
    if (!track_ || !usable_) return std::nullopt;
    return track_->DecodeNext();
}

void AudioTrackDecoder::CloseTrack() {
    std::unique_ptr<Track> closed;
    {
        std::lock_guard lock(mutex_);
        closed = std::move(track_);
        usable_ = false;
    }
    // No DecodeNext can reach the closed track any more; it goes away here.
}

WaveFormat AudioTrackDecoder::OutputFormat() const {
    std::lock_guard lock(mutex_);
    return track_ ? track_->outputFormat_ : WaveFormat{};
}

int32_t AudioTrackDecoder::Kind() const {
    std::lock_guard lock(mutex_);
    return kind_;
}

bool AudioTrackDecoder::Track::Open(const std::string& fileName, int32_t kind, int64_t trackPos,
                                   int64_t trackEnd) {
    kind_ = kind;
    if (kind != akWave && kind != akPackedWave && kind != akMpegLayer3 && kind != akTrueSpeech)
        return false;
    stream_ = std::make_unique<FileStream>();
    if (!stream_->Open(fileName)) return false;
    seekMs_ = 0;
    // A damaged track is refused without a message: the recording plays silently.
    auto layout = ReadAudioTrackLayout(*stream_, kind, trackPos, trackEnd);
    if (!layout) return false;
    switch (kind) {
        case akWave:
            outputFormat_ = layout->outputFormat;
            dataStart_ = layout->dataStart;
            dataEnd_ = layout->dataEnd;
            readPos_ = dataStart_;
            return true;
        case akPackedWave:
            outputFormat_ = layout->outputFormat;
            blockPos_ = std::move(layout->blockPos);
            dataEnd_ = layout->dataEnd;
            readPos_ = blockPos_.front();
            return true;
        case akMpegLayer3:
            return OpenMpegLayer3(*layout);
        default:
            return OpenTrueSpeech(*layout);
    }
}

bool AudioTrackDecoder::Track::CodecFormatsFit() const {
    // The wrappers copy 18 + cbSize bytes out of buffers of maxFormatBytes.
    const int32_t room = maxFormatBytes_ - WaveFormat::kSize;
    return room >= 0 && storedPcmFormat_.cbSize <= room && storedCodedFormat_.cbSize <= room;
}

bool AudioTrackDecoder::Track::OpenMpegLayer3(const AudioTrackLayout& layout) {
    mp3Block_ = 0;
    storedPcmFormat_ = layout.outputFormat;
    storedCodedFormat_ = layout.codedFormat;
    framesPerBlock_ = layout.framesPerBlock;
    mp3BlockOffsets_ = layout.blockOffsets;
    mp3BlockCount_ = static_cast<int32_t>(mp3BlockOffsets_.size()) - 1;
    mp3DataBytes_ = mp3BlockOffsets_.back();
    dataStart_ = layout.dataStart;

    mp3Decoder_ = std::make_unique<Layer3Codec>(codecs_);
    maxFormatBytes_ = mp3Decoder_->MaxFormatBytes();
    if (maxFormatBytes_ < kLayer3FormatBytes || maxFormatBytes_ > 0xFFFF + WaveFormat::kSize)
        return false;
    pcmFormatBuf_.assign(static_cast<size_t>(maxFormatBytes_), 0);
    codedFormatBuf_.assign(static_cast<size_t>(maxFormatBytes_), 0);
    if (!mp3Decoder_->HasCodecFor(kWaveFormatMpegLayer3)) {
        ShowMessage(messages::kNoLayer3Codec);
        return false;
    }
    const auto pcm = storedPcmFormat_.ToBytes();
    std::copy(pcm.begin(), pcm.end(), pcmFormatBuf_.begin());
    const auto coded = MpegLayer3Format(storedCodedFormat_);
    std::copy(coded.begin(), coded.end(), codedFormatBuf_.begin());
    // The coded record is ours (cbSize 12); the stored PCM record must fit its buffer.
    if (storedPcmFormat_.cbSize > maxFormatBytes_ - WaveFormat::kSize) return false;
    mp3Decoder_->SetFormats(pcmFormatBuf_.data(), codedFormatBuf_.data());
    if (!mp3Decoder_->OpenStream()) {
        ShowMessage(messages::kLayer3StreamFailed);
        return false;
    }
    outputFormat_ = storedPcmFormat_;

    // Block 0's PCM size tells whether the frames hold 576 or 1152 samples.
    std::vector<uint8_t> block0;
    const int32_t block0Bytes = mp3BlockOffsets_[1] - mp3BlockOffsets_[0];
    int32_t answer = 0;
    if (!stream_->Seek(dataStart_ + mp3BlockOffsets_[0]) ||
        !stream_->ReadBytes(block0Bytes, block0) ||
        !mp3Decoder_->Convert(block0.data(), block0Bytes, nullptr, answer)) {
        ShowMessage(messages::kLayer3SizeFailed);
        return false;
    }
    const int64_t b = int64_t{outputFormat_.wBitsPerSample / 8} * outputFormat_.nChannels;
    const int64_t f = int64_t{framesPerBlock_} * b * kLayer3FrameSamples;
    if (static_cast<double>(answer) / static_cast<double>(f) >= 1.5) {
        firstBlockPcmBytes_ = 2 * f;
        blockPcmBytes_ = 2 * f + 2 * kLayer3FrameSamples * b;
    } else {
        firstBlockPcmBytes_ = f;
        blockPcmBytes_ = f + kLayer3FrameSamples * b;
    }
    return true;
}

bool AudioTrackDecoder::Track::OpenTrueSpeech(const AudioTrackLayout& layout) {
    storedPcmFormat_ = layout.outputFormat;
    storedCodedFormat_ = layout.codedFormat;
    dataStart_ = layout.dataStart;
    dataEnd_ = layout.dataEnd;
    readPos_ = dataStart_;

    tsCodec_ = std::make_unique<TrueSpeechCodec>(codecs_);
    maxFormatBytes_ = tsCodec_->MaxFormatBytes();
    if (maxFormatBytes_ < WaveFormat::kSize || maxFormatBytes_ > 0xFFFF + WaveFormat::kSize)
        return false;
    pcmFormatBuf_.assign(static_cast<size_t>(maxFormatBytes_), 0);
    codedFormatBuf_.assign(static_cast<size_t>(maxFormatBytes_), 0);
    tsDriverId_ = 0;
    if (!tsCodec_->FindDriver(kWaveFormatTrueSpeech, 0, codedFormatBuf_.data(), maxFormatBytes_,
                              tsDriverId_)) {
        ShowMessage(messages::kNoTrueSpeechCodec);
        return false;
    }
    // The codec's own record with the stored 18 bytes laid over its start; the stored cbSize
    // says how much of it counts, so it must fit the buffer.
    if (!CodecFormatsFit()) return false;
    const auto pcm = storedPcmFormat_.ToBytes();
    std::copy(pcm.begin(), pcm.end(), pcmFormatBuf_.begin());
    const auto coded = storedCodedFormat_.ToBytes();
    std::copy(coded.begin(), coded.end(), codedFormatBuf_.begin());
    tsCodec_->SetFormats(pcmFormatBuf_.data(), codedFormatBuf_.data());
    if (!tsCodec_->OpenStreams(tsDriverId_)) {
        ShowMessage(messages::kTrueSpeechStreamFailed);
        return false;
    }
    outputFormat_ = storedPcmFormat_;
    tsBlockBytes_ = kTsBlockBytes;
    tsBlockSamples_ = kTsBlockSamples;
    return true;
}

std::optional<AudioChunk> AudioTrackDecoder::Track::DecodeNext() {
    switch (kind_) {
        case akWave:
            return DecodeWave();
        case akPackedWave:
            return DecodePackedWave();
        case akMpegLayer3:
            return DecodeMpegLayer3();
        case akTrueSpeech:
            return DecodeTrueSpeech();
        default:
            return std::nullopt;
    }
}

std::optional<AudioChunk> AudioTrackDecoder::Track::DecodeWave() {
    if (seekMs_ >= 0) {
        // A time past the end puts the position at the end: nothing more plays.
        readPos_ = dataStart_ +
                   std::clamp<int64_t>(MsToBytes(seekMs_, outputFormat_), 0, dataEnd_ - dataStart_);
        seekMs_ = -1;
    }
    if (readPos_ >= dataEnd_) return std::nullopt;
    const int64_t n = std::min<int64_t>(int64_t{kChunkSeconds} * outputFormat_.nAvgBytesPerSec,
                                        dataEnd_ - readPos_);
    AudioChunk chunk(static_cast<size_t>(n));
    // Bytes that cannot be read (the file shrank) play as silence.
    if (!stream_->Seek(readPos_) || !stream_->Read(chunk.data(), chunk.size()))
        std::fill(chunk.begin(), chunk.end(), uint8_t{0});
    readPos_ += n;
    return chunk;
}

std::optional<AudioChunk> AudioTrackDecoder::Track::DecodePackedWave() {
    int64_t skip = 0;
    if (seekMs_ >= 0) {
        // The blocks hold at most this many wave-file bytes; a time past them lands just after
        // the last block.
        const int64_t blocks = static_cast<int64_t>(blockPos_.size());
        const int64_t p =
            std::clamp<int64_t>(MsToBytes(seekMs_, outputFormat_), 0, blocks * kPackedPieceBytes) +
            kWaveHeaderBytes;
        const int64_t block = p / kPackedPieceBytes;
        // Past the last block: nothing, and the seek stays pending.
        if (block >= blocks) return std::nullopt;
        skip = p % kPackedPieceBytes;
        readPos_ = blockPos_[static_cast<size_t>(block)];
        seekMs_ = -1;
    }
    if (readPos_ >= dataEnd_) return std::nullopt;

    // Whole blocks per chunk; at a rate below 3334 bytes per second 30 seconds would span
    // none, and the chunk takes one block.
    const int64_t perChunk = std::max<int64_t>(
        1, int64_t{kChunkSeconds} * outputFormat_.nAvgBytesPerSec / kPackedPieceBytes);
    const auto first = std::lower_bound(blockPos_.begin(), blockPos_.end(), readPos_);
    const int64_t blocks = std::min<int64_t>(perChunk, blockPos_.end() - first);
    AudioChunk chunk;
    // Room grows with what the blocks really hold: a track of empty blocks reserves little.
    chunk.reserve(
        static_cast<size_t>(std::min<int64_t>(blocks * kPackedPieceBytes, kReserveLimit)));
    std::vector<uint8_t> packed;
    std::vector<uint8_t> content(kPackedPieceBytes);
    for (int64_t i = 0; i < blocks && readPos_ < dataEnd_; ++i) {
        int32_t packedBytes = 0;
        if (!stream_->Seek(readPos_) || !stream_->ReadInt32(packedBytes) || packedBytes < 0 ||
            packedBytes > kMaxPackedBytes || !stream_->ReadBytes(packedBytes, packed)) {
            readPos_ = dataEnd_;  // the file changed under the track: it ends here
            return std::nullopt;
        }
        readPos_ = stream_->Position();
        const InflatedBlock block =
            InflateBlock(packed.data(), packedBytes, content.data(), kPackedPieceBytes);
        if (block.status == InflatedBlock::kTooLarge) {
            // More than 100000 bytes would break the block arithmetic and the chunk's room:
            // the track ends before this block.
            readPos_ = dataEnd_;
            if (chunk.empty()) return std::nullopt;
            break;
        }
        if (block.status != InflatedBlock::kOk) return std::nullopt;
        if (skip >= block.bytes) return std::nullopt;
        chunk.insert(chunk.end(), content.begin() + skip, content.begin() + block.bytes);
        skip = 0;
    }
    return chunk;
}

std::optional<AudioChunk> AudioTrackDecoder::Track::DecodeMpegLayer3() {
    int64_t skip = 0;
    if (seekMs_ >= 0) {
        // A time past the PCM the blocks yield lands at the end of the last block.
        const int64_t pcmEnd = firstBlockPcmBytes_ + int64_t{mp3BlockCount_ - 1} * blockPcmBytes_;
        const int64_t p = std::clamp<int64_t>(MsToBytes(seekMs_, outputFormat_), 0, pcmEnd);
        if (p < firstBlockPcmBytes_) {
            mp3Block_ = 0;
            skip = p;
        } else {
            const int64_t block = (p - firstBlockPcmBytes_) / blockPcmBytes_ + 1;
            mp3Block_ = static_cast<int32_t>(std::min<int64_t>(block, mp3BlockCount_));
            skip = (p - firstBlockPcmBytes_) % blockPcmBytes_;
        }
        seekMs_ = -1;
    }
    if (mp3Block_ >= mp3BlockCount_) return std::nullopt;
    // Deep into a block, the next block is converted with it, so that the chunk still holds
    // more than a block's worth after the skipped part.
    const int32_t count = skip > firstBlockPcmBytes_ / 2 && mp3Block_ + 2 <= mp3BlockCount_ ? 2 : 1;
    const int32_t next = mp3Block_ + count;
    const int32_t size = mp3BlockOffsets_[size_t(next)] - mp3BlockOffsets_[size_t(mp3Block_)];
    std::vector<uint8_t> coded;
    if (!stream_->Seek(dataStart_ + mp3BlockOffsets_[size_t(mp3Block_)]) ||
        !stream_->ReadBytes(size, coded))
        return std::nullopt;
    auto chunk = ConvertCoded(*mp3Decoder_, coded);
    if (!chunk) return std::nullopt;
    if (skip > 0) {
        if (skip >= static_cast<int64_t>(chunk->size())) {
            mp3Block_ = next;
            return std::nullopt;
        }
        DropFront(*chunk, skip);
    }
    mp3Block_ = next;
    return chunk;
}

std::optional<AudioChunk> AudioTrackDecoder::Track::DecodeTrueSpeech() {
    int64_t skip = 0;
    if (seekMs_ >= 0) {
        const int64_t block = seekMs_ / kTsBlockMs;
        const int64_t r = seekMs_ - kTsBlockMs * block;  // milliseconds into that block
        skip = r * tsBlockSamples_ / kTsBlockMs * (outputFormat_.wBitsPerSample / 8);
        skip &= ~int64_t{1};
        // A block past the data (however far) puts the position at the end.
        const int64_t blocksToEnd = (dataEnd_ - dataStart_) / tsBlockBytes_ + 1;
        readPos_ = std::min(dataStart_ + std::min(block, blocksToEnd) * tsBlockBytes_, dataEnd_);
        seekMs_ = -1;
    }
    int64_t n = dataEnd_ - readPos_;
    if (n <= 0) return std::nullopt;
    n = std::min<int64_t>(n, int64_t{tsBlockBytes_} * kTsChunkBlocks);
    std::vector<uint8_t> coded;
    const bool read = stream_->Seek(readPos_) && stream_->ReadBytes(n, coded);
    readPos_ += n;
    if (!read) return std::nullopt;
    auto chunk = ConvertCoded(*tsCodec_, coded);
    if (!chunk) return std::nullopt;
    if (skip > 0) {
        if (skip >= static_cast<int64_t>(chunk->size())) return std::nullopt;
        DropFront(*chunk, skip);
    }
    return chunk;
}

}  // namespace recplay
