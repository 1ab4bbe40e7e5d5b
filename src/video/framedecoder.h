#pragma once
// The frame decoder: decodes the pictures of frame records into the frame picture, decodes
// key frames whole and replays to any frame from the nearest key frame before it.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "video/picturedecoder.h"
#include "video/recordingstate.h"

namespace recplay {

// What the replay reports while it draws: after each kept tile (drawn so far, all kept
// tiles), and once at the end of a replay that drew tiles.
struct ReplayProgress {
    std::function<void(int drawn, int total)> tileDrawn;
    std::function<void()> finished;
};

// How reading one tile's picture went.
enum class TileStatus {
    Decoded,      // the picture is in the target
    Failed,       // the picture was bad (a message was shown); the stream is after it
    StreamBroken  // the record itself cannot be read further
};

// Brings the frame picture of a RecordingState to any frame.
class FrameDecoder {
public:
    explicit FrameDecoder(RecordingState& state);

    RecordingState& State() { return state_; }
    PictureDecoder& Pictures() { return pictures_; }

    // Reads picture size bytes of bitmap coding from the stream and decodes them into target
    // (short form of the given kind, or the extended form, which carries its own kind). The
    // stream is left after the picture data.
    bool DecodeBitmapPicture(QImage& target, int32_t pictureSize, int32_t kind, int32_t width, int32_t height);
    // Decodes the extended form once its 20-byte prefix has been read.
    bool DecodeExtendedPicture(QImage& target, int32_t dataSize, int32_t capacity, int32_t kind, int32_t width,
                               int32_t height);
    // Reads picture size bytes of JPEG and decodes them into target.
    bool DecodeJpegPicture(QImage& target, int32_t pictureSize, int32_t width, int32_t height);

    // Reads a tile's picture size and picture in the recording's coding and decodes a
    // width × height picture into target.
    TileStatus ReadTilePicture(QImage& target, int32_t width, int32_t height);

    // Reads a cursor shape of shapeSize bytes; the cursor image stays as it was when the
    // shape does not load. False only when the bytes are not there.
    bool ReadCursorShape(int32_t shapeSize);

    // Sets the stream to key frame k's record.
    void PositionAtKeyFrame(int k);
    // Decodes key frame k whole into target; the stream is left at the next frame's record.
    bool DecodeKeyFrame(int k, QImage& target);
    // Brings the frame picture to the state after frame t (−1: before frame 0) and leaves
    // the stream at the record of frame t + 1.
    bool ReplayToFrame(int32_t t, const ReplayProgress* progress = nullptr);

private:
    bool ReadPictureBytes(int32_t size);

    RecordingState& state_;
    PictureDecoder pictures_;
    std::vector<uint8_t> pictureBytes_;
};

// Copies an RGB32 tile into an RGB32 frame picture with its top-left corner at (left, top),
// clipped to the frame.
void DrawTile(QImage& frame, const QImage& tile, int left, int top);

// The rectangle of a tile from its four fields (left, top, right, bottom; right and bottom
// exclusive), when it is not empty and lies inside a width × height picture.
std::optional<QRect> ValidTileRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
                                   int32_t height);

}  // namespace recplay
