#pragma once
// The sound track of a recording decoded whole, through the player's own audio decoder.

#include <optional>
#include <string>

#include "media/audioinput.h"
#include "video/recordingopen.h"

namespace recplay {

// The recording's sound as 16-bit PCM (8-bit tracks are widened); nothing when it has no
// track or the track cannot be decoded.
std::optional<PcmSound> DecodeRecordingSound(const std::string& playerFile,
                                             const OpenedRecording& recording);

}  // namespace recplay
