#pragma once
// The fixed parts of a recording around its frame records and audio track: the audio
// locator, the frame stream's fixed blocks in front of the records, and the end (click list,
// key-frame index, player settings block, trailer).

#include <cstdint>
#include <vector>

#include "container/keyframeindex.h"
#include "video/scramble.h"

namespace recplay {

struct RecordingOptions;
struct ClickMark;
enum class AudioPlacement;

// The audio locator of a recording that begins at originOffset, for an audio track of
// audioBytes placed as given and a frame stream of frameStreamBytes.
int32_t AudioLocator(AudioPlacement placement, int32_t originOffset, int64_t audioBytes,
                     int64_t frameStreamBytes);

// The frame stream's fixed blocks (header, reserved block, scrambled overlay): the bytes in
// front of the first frame record.
std::vector<uint8_t> FrameStreamHead(const RecordingOptions& options, int32_t frameCount);

// What follows the frame stream and the audio track: the click list (when there are clicks),
// the key-frame index, the player settings block (with the picture coding kind, the click
// list flag and audioKind set) and the trailer. Throws std::length_error when a text block
// would pass what the player reads.
std::vector<uint8_t> RecordingEnd(const RecordingOptions& options, const Protection& protection,
                                  const std::vector<KeyFrame>& keyFrames,
                                  const std::vector<ClickMark>& clicks, int32_t audioKind,
                                  int32_t originOffset);

// Throws std::length_error unless a recording of totalBytes that begins at originOffset fits
// in a player file (offsets are 32-bit).
void CheckRecordingFits(int64_t originOffset, int64_t totalBytes);

}  // namespace recplay
