/*
 * Streams one recording into a ByteSink. The constructor writes a zero audio locator and a frame
 * stream head with a count of zero. AddFrame and AddFrameTiles append each frame record from
 * FrameRecordWriter at once, and AddSound feeds 16-bit little-endian PCM to an AudioTrackEncoder
 * that writes into the spill sink. Flush patches the head in place with the current frame count.
 * Finish appends the encoder's closing bytes, the spill and the end from RecordingEnd, then
 * patches the head and the locator; every adding call, Flush and Finish go through CheckOpen
 * first, so none of them runs after Finish has succeeded.
 */
#include "writer/recordingstreamwriter.h"

#include <bit>
#include <stdexcept>

#include "container/formatconstants.h"
#include "writer/recordingparts.h"

namespace recplay {

RecordingStreamWriter::RecordingStreamWriter(RecordingOptions options, ByteSink& out,
                                             StreamSound sound)
    : options_(std::move(options)),
      out_(out),
      start_(out.Size()),
      frames_(options_),
      clicks_(options_.clicks),
      sound_(sound) {
    // A track or placement in the options would clash with the track Finish places after the
    // frames, so both must be left unset here.
    if (!options_.audioTrack.empty() || options_.audioPlacement != AudioPlacement::None)
        throw std::invalid_argument("RecordingStreamWriter: the sound comes through AddSound");
    // Fails before anything is written when even the smallest recording would not fit from out's
    // current end.
    CheckRecordingFits(start_, format::kMinRecordingSize);
    if (sound_.coding != SoundCoding::None) {
        if (sound_.channels < 1 || sound_.channels > 2 || sound_.sampleRate < 1)
            throw std::invalid_argument("RecordingStreamWriter: sound of one or two channels");
        // Without a spill given, the coded sound collects in a MemorySink owned by this writer, so
        // memory then grows with the sound.
        if (!sound_.spill) {
            memorySpill_ = std::make_unique<MemorySink>();
            sound_.spill = memorySpill_.get();
        }
        const WaveFormat pcm = WaveFormat::Pcm(static_cast<uint16_t>(sound_.channels),
                                               static_cast<uint32_t>(sound_.sampleRate), 16);
        soundEncoder_ = MakeAudioTrackEncoder(sound_.coding, pcm, *sound_.spill);
    }
    // No audio track until Finish places one: a reader of what lies on disk finds the frame
    // stream right after the locator.
    out_.WriteInt32(0);
    // Count 0 for now; Flush and Finish patch the real count over these same bytes.
    out_.Write(FrameStreamHead(options_, 0));
}

RecordingStreamWriter::~RecordingStreamWriter() = default;

int64_t RecordingStreamWriter::FrameStreamStart() const {
    return start_ + format::kAudioLocatorSize;
}

int64_t RecordingStreamWriter::RecordsEnd() const {
    return FrameStreamStart() + format::kFirstRecordOffset + frames_.RecordBytes();
}

int64_t RecordingStreamWriter::SoundBytes() const {
    return sound_.spill ? sound_.spill->Size() : 0;
}

int64_t RecordingStreamWriter::SoundPcmBytes() const {
    return soundEncoder_ ? soundEncoder_->PcmBytes() : 0;
}

bool RecordingStreamWriter::HasSound() const {
    return SoundPcmBytes() > 0;
}

void RecordingStreamWriter::CheckOpen() const {
    if (finished_) throw std::logic_error("RecordingStreamWriter: the recording is finished");
}

void RecordingStreamWriter::WriteRecord(std::span<const uint8_t> record) {
    // The end still to come (its text blocks grow with the key frames and clicks) is left out
    // here and checked by Finish.
    CheckRecordingFits(start_, RecordsEnd() - start_ + SoundBytes());
    out_.Write(record);
}

void RecordingStreamWriter::AddFrame(const QImage& picture, const CursorSample& cursor) {
    // CheckOpen runs before the frame writer is touched, so a finished recording's frame state is
    // left unchanged.
    CheckOpen();
    WriteRecord(frames_.AddFrame(picture, cursor));
}

void RecordingStreamWriter::AddFrameTiles(const CursorSample& cursor, const FrameTiles& tiles) {
    CheckOpen();
    WriteRecord(frames_.AddFrameTiles(cursor, tiles));
}

void RecordingStreamWriter::AddClick(const ClickMark& click) {
    CheckOpen();
    clicks_.push_back(click);
}

void RecordingStreamWriter::AddSound(std::span<const int16_t> samples) {
    CheckOpen();
    if (!soundEncoder_ || samples.empty()) return;
    // With two channels a span of 5 samples throws: each call must end on a whole sample of every
    // channel.
    if (samples.size() % static_cast<size_t>(sound_.channels) != 0)
        throw std::invalid_argument("RecordingStreamWriter: whole samples of every channel");
    if constexpr (std::endian::native == std::endian::little) {
        soundEncoder_->Add({reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2});
    } else {
        soundBytes_.resize(samples.size() * 2);
        for (size_t i = 0; i < samples.size(); ++i) {
            const auto v = static_cast<uint16_t>(samples[i]);
            soundBytes_[2 * i] = static_cast<uint8_t>(v);
            soundBytes_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        soundEncoder_->Add(soundBytes_);
    }
}

void RecordingStreamWriter::Flush(bool toDisk) {
    CheckOpen();
    // The head is patched before flushing so that what reaches the sink counts every record
    // written so far.
    out_.Patch(FrameStreamStart(), FrameStreamHead(options_, FrameCount()));
    if (sound_.spill) sound_.spill->Flush();
    out_.Flush(toDisk);
}

void RecordingStreamWriter::Finish() {
    CheckOpen();
    if (FrameCount() == 0) throw std::invalid_argument("RecordingStreamWriter: no frame");
    // The head's fixed blocks plus all frame records; the locator is not part of it.
    const int64_t frameStreamBytes = RecordsEnd() - FrameStreamStart();
    std::vector<uint8_t> soundHead;
    int32_t audioKind = 0;
    if (HasSound()) {
        // The encoder's closing bytes go in front of the spilled data, and its kind goes into the
        // settings block.
        soundHead = soundEncoder_->Finish();
        audioKind = soundEncoder_->Kind();
    }
    const int64_t audioBytes = HasSound() ? int64_t(soundHead.size()) + SoundBytes() : 0;
    const auto origin = static_cast<int32_t>(start_);
    const std::vector<uint8_t> end =
        RecordingEnd(options_, frames_.PictureProtection(), frames_.KeyFrames(), clicks_,
                     audioKind, origin);
    // The whole size is checked before any of the end is written, so a recording too large throws
    // with the output still holding only the prefix.
    CheckRecordingFits(start_, format::kAudioLocatorSize + frameStreamBytes + audioBytes +
                                   static_cast<int64_t>(end.size()));
    if (HasSound()) {
        out_.Write(soundHead);
        out_.WriteAllOf(*sound_.spill);
    }
    out_.Write(end);
    // The patches come after the appends, so the head and locator hold the final count and layout;
    // finished_ is set only once all of this has succeeded.
    out_.Patch(FrameStreamStart(), FrameStreamHead(options_, FrameCount()));
    out_.PatchInt32(start_, AudioLocator(HasSound() ? AudioPlacement::AfterFrames
                                                    : AudioPlacement::None,
                                         origin, audioBytes, frameStreamBytes));
    out_.Flush();
    finished_ = true;
}

}  // namespace recplay
