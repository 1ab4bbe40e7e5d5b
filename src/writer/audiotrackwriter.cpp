/*
 * Builds the wave-based audio tracks. WriteWaveTrack puts one whole wave file after its length;
 * the packed kind comes from PackedWaveTrackEncoder, which WritePackedWaveTrack drives over a
 * MemorySink through WholeTrack. The encoder keeps the first piece's samples in memory and spills
 * each later full piece as a length-prefixed zlib stream; Finish packs the header and kept samples
 * last, because the header's lengths are known only then, and returns the block count and that
 * first piece to stand before the spilled bytes. MakeAudioTrackEncoder picks the encoder for a
 * coding.
 */
#include "writer/audiotrackwriter.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "audio/audiotrack.h"
#include "platform/stream.h"
#include "writer/byteappend.h"
#include "writer/layer3trackwriter.h"
#include "writer/zlibencoder.h"

namespace recplay {

namespace {

std::vector<uint8_t> WaveFile(const WaveFormat& format, std::span<const uint8_t> pcm) {
    // The whole wave file, header included, must fit the 32-bit length stored in front of it, so
    // the limit leaves room for the header.
    constexpr auto kLimit = static_cast<size_t>(std::numeric_limits<int32_t>::max());
    if (pcm.size() > kLimit - audiotrack::kWaveHeaderBytes)
        throw std::length_error("wave track: more samples than a 32-bit length can hold");
    const auto header = WaveFileHeader(format, static_cast<uint32_t>(pcm.size()));
    std::vector<uint8_t> wave(header.size() + pcm.size());
    std::copy(header.begin(), header.end(), wave.begin());
    // Samples start right after the header.
    std::copy(pcm.begin(), pcm.end(), wave.begin() + audiotrack::kWaveHeaderBytes);
    return wave;
}

}  // namespace

std::array<uint8_t, 44> WaveFileHeader(const WaveFormat& format, uint32_t pcmBytes) {
    std::array<uint8_t, 44> h{};
    auto text = [&](int at, const char* four) {
        for (int i = 0; i < 4; ++i) h[size_t(at + i)] = static_cast<uint8_t>(four[i]);
    };
    text(0, "RIFF");
    // The RIFF size counts everything after this field: 1000 sample bytes give 1036.
    StoreInt32(&h[4], static_cast<int32_t>(pcmBytes + 36));
    text(8, "WAVE");
    text(12, "fmt ");
    StoreInt32(&h[16], audiotrack::kWaveFormatChunkBytes);
    // Only the chunk's first bytes of the format record are taken, leaving out any later fields.
    const auto record = format.ToBytes();
    std::copy(record.begin(), record.begin() + audiotrack::kWaveFormatChunkBytes,
              h.begin() + audiotrack::kWaveFormatChunkAt);
    text(36, "data");
    StoreInt32(&h[40], static_cast<int32_t>(pcmBytes));
    return h;
}

std::vector<uint8_t> WriteWaveTrack(const WaveFormat& format, std::span<const uint8_t> pcm) {
    const std::vector<uint8_t> wave = WaveFile(format, pcm);
    std::vector<uint8_t> track;
    track.reserve(wave.size() + 4);
    // The length counts the wave file only, not these four bytes.
    AppendInt32(track, static_cast<int32_t>(wave.size()));
    track.insert(track.end(), wave.begin(), wave.end());
    return track;
}

namespace {

// A packed piece: its packed length and its zlib stream.
std::vector<uint8_t> PackedPiece(std::span<const uint8_t> piece, int level) {
    // A piece that packs larger than the limit throws rather than being written.
    const std::vector<uint8_t> packed = ZlibCompress(piece, level);
    if (packed.size() > static_cast<size_t>(audiotrack::kMaxPackedBytes))
        throw std::length_error("packed wave track: a piece packs to more than 125000 bytes");
    std::vector<uint8_t> out;
    out.reserve(packed.size() + 4);
    AppendInt32(out, static_cast<int32_t>(packed.size()));
    AppendBytes(out, packed);
    return out;
}

// The first piece holds the header too, so it takes that many fewer sample bytes and every piece
// covers the same span of the wave file; with 100000-byte pieces and a 44-byte header that is
// 99956.
constexpr size_t kFirstPieceSamples = audiotrack::kPackedPieceBytes - audiotrack::kWaveHeaderBytes;

}  // namespace

PackedWaveTrackEncoder::PackedWaveTrackEncoder(const WaveFormat& format, ByteSink& spill,
                                               int level)
    : format_(format), spill_(spill), level_(level) {
    // A zero block align would make the modulo in Add divide by zero.
    if (format.wFormatTag != kWaveFormatPcm || format.nBlockAlign == 0)
        throw std::invalid_argument("packed wave track: PCM samples");
}

int32_t PackedWaveTrackEncoder::Kind() const {
    return akPackedWave;
}

void PackedWaveTrackEncoder::Add(std::span<const uint8_t> pcm) {
    // Keeps the total within what the header's 32-bit lengths can hold; comparing against kLimit −
    // pcmBytes_ avoids overflowing the sum.
    constexpr auto kLimit = std::numeric_limits<int32_t>::max() - audiotrack::kWaveHeaderBytes;
    if (pcm.size() % format_.nBlockAlign != 0)
        throw std::invalid_argument("packed wave track: whole sample frames");
    if (static_cast<int64_t>(pcm.size()) > kLimit - pcmBytes_)
        throw std::length_error("wave track: more samples than a 32-bit length can hold");
    pcmBytes_ += static_cast<int64_t>(pcm.size());
    // Samples fill the first piece before any go to spilled pieces, so the pieces stay in
    // wave-file order.
    const size_t toFirst = std::min(pcm.size(), kFirstPieceSamples - first_.size());
    AppendBytes(first_, pcm.first(toFirst));
    pcm = pcm.subspan(toFirst);
    while (!pcm.empty()) {
        const size_t n =
            std::min(pcm.size(), static_cast<size_t>(audiotrack::kPackedPieceBytes) - piece_.size());
        AppendBytes(piece_, pcm.first(n));
        pcm = pcm.subspan(n);
        // Each piece is spilled as soon as it is full, so at most one piece beyond the first is
        // held in memory.
        if (piece_.size() == static_cast<size_t>(audiotrack::kPackedPieceBytes)) {
            SpillPiece(piece_);
            piece_.clear();
        }
    }
}

void PackedWaveTrackEncoder::SpillPiece(std::span<const uint8_t> piece) {
    spill_.Write(PackedPiece(piece, level_));
    ++spilledPieces_;
}

std::vector<uint8_t> PackedWaveTrackEncoder::Finish() {
    // The last piece may be short; it is spilled here, so the spill sink is complete only after
    // Finish.
    if (!piece_.empty()) SpillPiece(piece_);
    piece_.clear();
    const auto header = WaveFileHeader(format_, static_cast<uint32_t>(pcmBytes_));
    std::vector<uint8_t> firstPiece(header.begin(), header.end());
    AppendBytes(firstPiece, first_);
    std::vector<uint8_t> head;
    // The block count is the first piece plus those spilled; with no samples the track holds a
    // single piece containing only the header.
    AppendInt32(head, 1 + spilledPieces_);
    AppendBytes(head, PackedPiece(firstPiece, level_));
    return head;
}

std::vector<uint8_t> WritePackedWaveTrack(const WaveFormat& format, std::span<const uint8_t> pcm,
                                          int level) {
    MemorySink spill;
    PackedWaveTrackEncoder encoder(format, spill, level);
    return WholeTrack(encoder, spill, pcm);
}

std::vector<uint8_t> WholeTrack(AudioTrackEncoder& encoder, const MemorySink& spill,
                                std::span<const uint8_t> pcm) {
    encoder.Add(pcm);
    std::vector<uint8_t> track = encoder.Finish();
    // Finish runs before the spill is read because it spills the last partial piece.
    AppendBytes(track, spill.Bytes());
    return track;
}

std::unique_ptr<AudioTrackEncoder> MakeAudioTrackEncoder(SoundCoding coding,
                                                         const WaveFormat& pcmFormat,
                                                         ByteSink& spill) {
    switch (coding) {
        case SoundCoding::Layer3:
            return std::make_unique<Layer3TrackEncoder>(pcmFormat, spill);
        case SoundCoding::Packed:
            return std::make_unique<PackedWaveTrackEncoder>(pcmFormat, spill);
        case SoundCoding::None:
            break;
    }
    // SoundCoding::None, and any value outside the listed cases, ends here.
    throw std::invalid_argument("an audio track needs a coding");
}

}  // namespace recplay
