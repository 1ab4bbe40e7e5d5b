/*
 * Keeps the frame records in memory and builds the whole recording only in Finish. Finish lays out
 * the audio locator, the audio track before or after the frame stream as placed, the frame stream
 * head, the records and the end from RecordingEnd. Finish is const, so frames may still be added
 * and Finish called again.
 */
#include "writer/recordingwriter.h"

#include <stdexcept>

#include "container/formatconstants.h"
#include "writer/byteappend.h"
#include "writer/recordingparts.h"

namespace recplay {

RecordingWriter::RecordingWriter(RecordingOptions options)
    : options_(std::move(options)), frames_(options_) {}

// Stores the track as given; whether track and placement agree is checked only in Finish.
void RecordingWriter::SetAudioTrack(std::vector<uint8_t> track, AudioPlacement placement,
                                    int32_t kind) {
    options_.audioTrack = std::move(track);
    options_.audioPlacement = placement;
    options_.audioKind = kind;
}

void RecordingWriter::AddFrame(const QImage& picture, const CursorSample& cursor) {
    AppendBytes(records_, frames_.AddFrame(picture, cursor));
}

void RecordingWriter::AddFrameTiles(const CursorSample& cursor, const FrameTiles& tiles) {
    AppendBytes(records_, frames_.AddFrameTiles(cursor, tiles));
}

std::vector<uint8_t> RecordingWriter::Finish(int32_t originOffset) const {
    const RecordingOptions& o = options_;
    const bool hasAudio = o.audioPlacement != AudioPlacement::None;
    // A placement of None with a 10-byte track, or BeforeFrames with an empty track, throws here.
    if (hasAudio == o.audioTrack.empty())
        throw std::invalid_argument(
            "RecordingWriter: an audio track needs a placement, and a placement a track");

    const std::vector<uint8_t> head = FrameStreamHead(o, frames_.FrameCount());
    const std::vector<uint8_t> end = RecordingEnd(o, frames_.PictureProtection(), KeyFrames(),
                                                  o.clicks, o.audioKind, originOffset);
    const int64_t frameStreamSize = static_cast<int64_t>(head.size() + records_.size());
    const int64_t audioSize = static_cast<int64_t>(o.audioTrack.size());
    // Summed in 64 bits for the 32-bit check; the same total sizes the reserve below.
    const int64_t total = format::kAudioLocatorSize + audioSize + frameStreamSize +
                          static_cast<int64_t>(end.size());
    CheckRecordingFits(originOffset, total);

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    // The locator needs the frame stream's size, known from head and records, before any track
    // bytes are appended.
    AppendInt32(out, AudioLocator(o.audioPlacement, originOffset, audioSize, frameStreamSize));
    if (o.audioPlacement == AudioPlacement::BeforeFrames) AppendBytes(out, o.audioTrack);
    AppendBytes(out, head);
    AppendBytes(out, records_);
    if (o.audioPlacement == AudioPlacement::AfterFrames) AppendBytes(out, o.audioTrack);
    AppendBytes(out, end);
    return out;
}

}  // namespace recplay
