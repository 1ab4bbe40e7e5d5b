#pragma once
// Writing one recording: frame records built picture by picture, then the whole recording
// (audio locator, audio track, frame stream, text blocks, settings block, trailer).

#include <QImage>
#include <QRect>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "container/keyframeindex.h"
#include "container/structures.h"
#include "video/scramble.h"
#include "writer/pictureencoder.h"

namespace recplay {

// The cursor of one frame: the top-left corner of its picture, and its shape when it
// changed (a null picture: unchanged).
struct CursorSample {
    int32_t x = -1000;
    int32_t y = -1000;
    QImage shape;
};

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

// Builds one recording frame by frame. Errors of the caller (a picture of the wrong size,
// bad protection settings) throw std::invalid_argument.
class RecordingWriter {
public:
    explicit RecordingWriter(RecordingOptions options);

    // Adds the next frame from the whole screen picture: frame 0 and key frames carry the
    // whole picture, the other frames the areas that changed since the previous frame.
    void AddFrame(const QImage& picture, const CursorSample& cursor);

    // Adds the next frame with exactly these tiles (they may overlap or repeat), painted in
    // order onto the current picture. Frame 0 and key frames are written whole, from the
    // current picture after painting.
    void AddFrameTiles(const CursorSample& cursor,
                       const std::vector<std::pair<QRect, QImage>>& tiles);

    // The whole recording, for a recording that begins at originOffset in the file it is
    // first written to. The writer stays usable (more frames may follow).
    std::vector<uint8_t> Finish(int32_t originOffset) const;

    // Sets the audio track after the frames are written (the whole track is known only then).
    void SetAudioTrack(std::vector<uint8_t> track, AudioPlacement placement, int32_t kind);

    // Whether the next frame added is written whole (frame 0 and every key frame).
    bool NextIsKeyFrame() const;
    int32_t FrameCount() const { return frameCount_; }
    // Frame numbers and record offsets (from the frame stream's first byte) of key frames.
    const std::vector<KeyFrame>& KeyFrames() const { return keyFrames_; }
    // Pictures written so far, whole pictures of frame 0 and key frames included.
    int64_t TilesWritten() const { return tilesWritten_; }
    // The picture as of the last frame added, as the recorder saw it (before coding).
    const QImage& CurrentPicture() const { return current_; }
    const RecordingOptions& Options() const { return options_; }
    const Protection& PictureProtection() const { return protection_; }

private:
    void BeginRecord(const CursorSample& cursor, bool keyFrame);
    void WriteWholeFrame();
    void WriteTile(const QRect& rect, const QImage& tile);
    void EndRecord();
    void Append(std::span<const uint8_t> bytes);
    void AppendInt32(int32_t value);
    QImage CheckedPicture(const QImage& picture) const;

    RecordingOptions options_;
    Protection protection_;
    QImage current_;
    std::vector<uint8_t> records_;  // the frame records, from the first one on
    std::vector<KeyFrame> keyFrames_;
    std::vector<uint8_t> lastShape_;  // icon file of the last cursor shape written
    int32_t frameCount_ = 0;
    int64_t tilesWritten_ = 0;
};

}  // namespace recplay
