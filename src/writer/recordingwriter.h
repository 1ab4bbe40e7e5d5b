#pragma once
// Writing one recording in memory: frame records built picture by picture, then the whole
// recording (audio locator, audio track, frame stream, text blocks, settings block, trailer)
// as bytes. RecordingStreamWriter (writer/recordingstreamwriter) writes the same recording
// into a file as it comes.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "container/keyframeindex.h"
#include "container/structures.h"
#include "video/scramble.h"
#include "writer/framerecordwriter.h"
#include "writer/pictureencoder.h"

namespace recplay {

// One click mark of the click list.
struct ClickMark {
    int32_t frame = 0;
    int32_t x = 0;
    int32_t y = 0;
    std::string kind = "1";  // "2" yellow circle, "3" double red circle, else red circle
};

// Where the audio track lies relative to the frame stream.
enum class AudioPlacement { None, BeforeFrames, AfterFrames };

// Everything about a recording that is not its frames.
struct RecordingOptions {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameInterval = 100;  // milliseconds
    int keyFrameInterval = 100;   // frames between key frames; 0 or less: frame 0 only
    bool cursorRecorded = true;
    PictureOptions picture;
    ProtectionMode protection = ProtectionMode::None;
    int32_t keyNumber = 0;  // protection by key number: non-zero
    std::string password;   // protection by password: 1 to 20 characters
    OverlayBlock overlay;   // plain text; the writer scrambles it
    // Written as given, except the picture coding kind, the click list flag and the audio
    // coding kind, which the writer sets.
    PlayerSettings settings;
    std::vector<ClickMark> clicks;
    std::vector<uint8_t> audioTrack;  // the audio track's bytes, written as they are
    AudioPlacement audioPlacement = AudioPlacement::None;
    int32_t audioKind = 0;
};

// Builds one recording frame by frame in memory. Errors of the caller (a picture of the wrong
// size, bad protection settings) throw std::invalid_argument.
class RecordingWriter {
public:
    explicit RecordingWriter(RecordingOptions options);

    // Adds the next frame from the whole screen picture: frame 0 and key frames carry the
    // whole picture, the other frames the areas that changed since the previous frame.
    void AddFrame(const QImage& picture, const CursorSample& cursor);

    // Adds the next frame with exactly these tiles (they may overlap or repeat), painted in
    // order onto the current picture. Frame 0 and key frames are written whole, from the
    // current picture after painting.
    void AddFrameTiles(const CursorSample& cursor, const FrameTiles& tiles);

    // The whole recording, for a recording that begins at originOffset in the file it is
    // first written to. The writer stays usable (more frames may follow).
    std::vector<uint8_t> Finish(int32_t originOffset) const;

    // Sets the audio track after the frames are written (the whole track is known only then).
    void SetAudioTrack(std::vector<uint8_t> track, AudioPlacement placement, int32_t kind);

    // Whether the next frame added is written whole (frame 0 and every key frame).
    bool NextIsKeyFrame() const { return frames_.NextIsKeyFrame(); }
    int32_t FrameCount() const { return frames_.FrameCount(); }
    // Frame numbers and record offsets (from the frame stream's first byte) of key frames.
    const std::vector<KeyFrame>& KeyFrames() const { return frames_.KeyFrames(); }
    // Pictures written so far, whole pictures of frame 0 and key frames included.
    int64_t TilesWritten() const { return frames_.TilesWritten(); }
    // The picture as of the last frame added, as the recorder saw it (before coding).
    const QImage& CurrentPicture() const { return frames_.CurrentPicture(); }
    const RecordingOptions& Options() const { return options_; }
    const Protection& PictureProtection() const { return frames_.PictureProtection(); }

private:
    RecordingOptions options_;
    FrameRecordWriter frames_;
    std::vector<uint8_t> records_;  // the frame records, from the first one on
};

}  // namespace recplay
