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

}  // namespace recplay
