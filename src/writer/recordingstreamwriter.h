#pragma once
// Writing one recording into a file as it is made: frame records go to the output as they
// come, the sound is coded as it comes into a spill file, and the end (the audio track after
// the frame stream, the text blocks, the settings block and the trailer) is written by
// Finish. Memory stays the same however long the recording grows.
//
// What lies in the output before Finish is a readable prefix of the recording: the audio
// locator (0: no audio track yet), the frame stream's fixed blocks and whole frame records.
// Each Flush writes the frame count of the records written so far into the frame stream's
// header, so that after a Flush the output up to RecordsEnd() is a complete frame stream of
// FrameCount() frames, with KeyFrames() the key frames among them. The spill holds the sound
// coded so far: for a Layer III track whole frames back to back; for a packed wave track the
// packed pieces after the first (the first piece's samples wait in memory until Finish).

#include <QImage>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "writer/audiotrackencoder.h"
#include "writer/bytesink.h"
#include "writer/codings.h"
#include "writer/framerecordwriter.h"
#include "writer/recordingwriter.h"

namespace recplay {

// The sound of a streamed recording: 16-bit PCM of one or two channels, coded as given.
struct StreamSound {
    SoundCoding coding = SoundCoding::None;
    int channels = 0;
    int sampleRate = 0;
    // Where the coded sound waits until Finish (a file: FileSink::Unnamed); null: in memory.
    ByteSink* spill = nullptr;
};

// Writes a recording into out, from out's end on: the recording's origin offset is where it
// begins there. Not to be shared between threads without a lock. Errors of the caller throw
// std::invalid_argument (as RecordingWriter's); a recording that would pass 2 GiB throws
// std::length_error; the sinks' errors pass through.
class RecordingStreamWriter {
public:
    // options.audioTrack must be empty: the sound comes through AddSound. options.clicks are
    // written at Finish, with those added by AddClick.
    RecordingStreamWriter(RecordingOptions options, ByteSink& out, StreamSound sound = {});
    ~RecordingStreamWriter();
    RecordingStreamWriter(const RecordingStreamWriter&) = delete;
    RecordingStreamWriter& operator=(const RecordingStreamWriter&) = delete;

    // The next frame from the whole screen picture, or from the tiles given: as
    // RecordingWriter::AddFrame and AddFrameTiles.
    void AddFrame(const QImage& picture, const CursorSample& cursor);
    void AddFrameTiles(const CursorSample& cursor, const FrameTiles& tiles);
    // A click mark (kept until Finish; marks are written in the order added).
    void AddClick(const ClickMark& click);
    // More sound: interleaved samples of the StreamSound's channels. Ignored when the
    // recording has no sound.
    void AddSound(std::span<const int16_t> samples);

    // Writes what is buffered to the output (and the spill) and the frame count of the records
    // written so far into the header; with toDisk the output also reaches the disk.
    void Flush(bool toDisk = false);
    // Writes the end of the recording: the sound's track after the frame stream (when any
    // sound came), the click list, the key-frame index, the settings block and the trailer;
    // then the final frame count and audio locator, and flushes. At least one frame must have
    // been added. Nothing may be added after.
    void Finish();

    // Where the recording lies in out.
    int64_t RecordingStart() const { return start_; }  // the audio locator; the origin offset
    int64_t FrameStreamStart() const;                   // the frame stream's header
    int64_t RecordsEnd() const;                         // just past the last whole record
    // The coded sound so far (in the spill), and the PCM bytes it was made of.
    int64_t SoundBytes() const;
    int64_t SoundPcmBytes() const;

    // The frames so far: their count, the key frames among them (frame numbers and record
    // offsets from the frame stream's first byte), the tiles written, the current picture,
    // whether the next frame is a key frame, the pictures' protection.
    const FrameRecordWriter& Frames() const { return frames_; }
    int32_t FrameCount() const { return frames_.FrameCount(); }
    const RecordingOptions& Options() const { return options_; }
    bool Finished() const { return finished_; }
    // Whether the recording has a sound track so far (sound given and samples added).
    bool HasSound() const;

private:
    void WriteRecord(std::span<const uint8_t> record);
    void CheckOpen() const;

    RecordingOptions options_;
    ByteSink& out_;
    int64_t start_;
    FrameRecordWriter frames_;
    std::vector<ClickMark> clicks_;
    StreamSound sound_;
    std::unique_ptr<MemorySink> memorySpill_;  // when no spill was given
    std::unique_ptr<AudioTrackEncoder> soundEncoder_;
    std::vector<uint8_t> soundBytes_;  // the samples of one AddSound as bytes
    bool finished_ = false;
};

}  // namespace recplay
