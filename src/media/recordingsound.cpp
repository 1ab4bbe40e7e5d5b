/*
 * Decodes a recording's sound track with the player's audio decoder and hands it on as 16-bit
 * interleaved samples. RecordingSoundReader opens the track at a start time and converts each
 * decoded chunk, holding back the bytes of a sample frame split between chunks. SoundFeed wraps a
 * reader and feeds an output only as far as a given time, keeping the unsent rest of a chunk for
 * the next call. DecodeRecordingSound reads a whole track into memory. Next and AddUntil give
 * samples only after a successful Open.
 */
#include "media/recordingsound.h"

#include <algorithm>
#include <span>

#include "audio/audiotrackdecoder.h"
#include "media/videooutput.h"
#include "platform/codecmanager.h"

namespace recplay {

namespace {
// A track decodes in chunks of about 30 seconds: this many chunks hold days of sound.
constexpr int kMaxChunks = 100000;
}  // namespace

RecordingSoundReader::RecordingSoundReader() = default;
RecordingSoundReader::~RecordingSoundReader() = default;

bool RecordingSoundReader::Open(const std::string& playerFile, const OpenedRecording& recording,
                                int64_t fromMs) {
    // Resetting first means a failed reopen leaves Next returning nothing instead of reading the
    // previous track.
    decoder_.reset();
    if (!recording.audio.audioStart) return false;
    auto decoder = std::make_unique<AudioTrackDecoder>(DefaultCodecManager());
    if (!decoder->OpenTrack(playerFile,
                            recording.state.playerSettings.Get(PlayerSettings::kAudioCodingKind),
                            *recording.audio.audioStart, recording.audio.audioLimit))
        return false;
    const WaveFormat format = decoder->OutputFormat();
    // Only 8- and 16-bit samples are accepted because Next converts just these two widths; a zero
    // channel count would also make its frame size zero.
    if (format.nChannels < 1 || format.nSamplesPerSec < 1 ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16))
        return false;
    // A negative start time is clamped to the track's start.
    decoder->SetSeekMs(std::max<int64_t>(0, fromMs));
    // decoder_ is set only after every check has passed, so a reader whose Open failed gives no
    // samples.
    decoder_ = std::move(decoder);
    sampleRate_ = static_cast<int>(format.nSamplesPerSec);
    channels_ = format.nChannels;
    bitsPerSample_ = format.wBitsPerSample;
    carry_.clear();
    return true;
}

std::optional<std::vector<int16_t>> RecordingSoundReader::Next() {
    if (!decoder_) return std::nullopt;
    auto chunk = decoder_->DecodeNext();
    if (!chunk) {
        decoder_.reset();
        return std::nullopt;
    }
    // The bytes carried over from the previous chunk go first, so a sample frame split across
    // chunks is rebuilt whole. For example, stereo 16-bit has 4-byte frames: a 10-byte buffer
    // yields 8 bytes of samples and carries 2.
    std::vector<uint8_t> bytes = std::move(carry_);
    bytes.insert(bytes.end(), chunk->begin(), chunk->end());
    const size_t frameBytes = size_t(channels_) * size_t(bitsPerSample_ / 8);
    const size_t whole = bytes.size() / frameBytes * frameBytes;
    carry_.assign(bytes.begin() + static_cast<ptrdiff_t>(whole), bytes.end());
    std::vector<int16_t> samples;
    if (bitsPerSample_ == 8) {
        samples.reserve(whole);
        for (size_t i = 0; i < whole; ++i)
            samples.push_back(static_cast<int16_t>((int(bytes[i]) - 128) << 8));
    } else {
        samples.reserve(whole / 2);
        for (size_t b = 0; b < whole; b += 2)
            samples.push_back(static_cast<int16_t>(bytes[b] | bytes[b + 1] << 8));
    }
    return samples;
}

bool SoundFeed::Open(const std::string& playerFile, const OpenedRecording& recording,
                     int64_t fromMs) {
    if (!reader_.Open(playerFile, recording, fromMs)) return false;
    // The first chunk that holds sound: a track that gives none from here has no sound there.
    do {
        auto first = reader_.Next();
        if (!first) return false;
        piece_ = std::move(*first);
    } while (piece_.empty());
    used_ = 0;
    done_ = 0;
    return true;
}

void SoundFeed::AddUntil(int64_t ms, VideoOutput& output) {
    // target counts interleaved samples, not frames. For example, 1500 ms at 44100 Hz stereo is
    // 1500*44100/1000*2 = 132300. Multiplying by the channel count last keeps the target on a
    // whole frame.
    const int64_t target = ms * SampleRate() / 1000 * Channels();
    while (done_ < target) {
        if (used_ == piece_.size()) {
            auto next = reader_.Next();
            // When the track ends, done_ stays short of target; later calls also return at once,
            // because Next keeps giving nothing.
            if (!next) return;
            piece_ = std::move(*next);
            used_ = 0;
            continue;
        }
        // This takes what is both still needed and left in the piece, so the rest of the piece
        // waits for a later call.
        const size_t n = size_t(std::min<int64_t>(target - done_, int64_t(piece_.size() - used_)));
        output.AddSound(std::span(piece_).subspan(used_, n));
        used_ += n;
        done_ += int64_t(n);
    }
}

std::optional<PcmSound> DecodeRecordingSound(const std::string& playerFile,
                                             const OpenedRecording& recording) {
    RecordingSoundReader reader;
    if (!reader.Open(playerFile, recording, 0)) return std::nullopt;
    PcmSound sound;
    sound.sampleRate = reader.SampleRate();
    sound.channels = reader.Channels();
    // kMaxChunks bounds the loop, so a track that never ends stops growing the vector; beyond that
    // many chunks the sound is cut short.
    for (int i = 0; i < kMaxChunks; ++i) {
        const auto samples = reader.Next();
        if (!samples) break;
        sound.samples.insert(sound.samples.end(), samples->begin(), samples->end());
    }
    return sound;
}

}  // namespace recplay
