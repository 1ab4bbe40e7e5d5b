#include "errortext.h"

#include "shell/decodermessages.h"
#include "shell/shellmessages.h"

namespace recplay {

std::string ViewerText(const Error& error) {
    if (error.category == ErrorCategory::InputOutput) return messages::kRecordingUnreadable;
    switch (error.structure) {
        case Structure::PictureZlib: return messages::kPictureInflateFailed;
        case Structure::PictureRunLength: return messages::kPictureTooLarge;
        case Structure::ExtendedZlib: return messages::kExtendedInflateFailed;
        case Structure::ExtendedRunLength: return messages::kExtendedTooLarge;
        case Structure::PictureImage: return messages::kPictureUnreadable;
        case Structure::PictureSize: return messages::kTileSizeMismatch;
        case Structure::TileRectangle: return messages::kTileOutsideFrame;
        case Structure::CursorShape: return messages::kCursorUnreadable;
        case Structure::FrameRecord: return messages::kFrameUnreadable;
        case Structure::Signature: return messages::kNoRecording;
        default: return std::string(messages::kRecordingDamaged) + error.Text();
    }
}

std::string RecordingMissingText(int recording, size_t count) {
    return "This file holds " + std::to_string(count) + (count == 1 ? " recording" : " recordings") +
           ", so there is no recording " + std::to_string(recording + 1) + ". The first one plays.";
}

}  // namespace recplay
