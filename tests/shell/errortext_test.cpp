// The viewer's texts for the errors of the readers and decoders: one text per kind of
// picture fault, the damaged-recording text naming the structure for the rest.

#include "shell/errortext.h"

#include <gtest/gtest.h>

#include "shell/decodermessages.h"
#include "shell/shellmessages.h"

namespace recplay {
namespace {

TEST(ViewerText, FollowsTheCategoryAndTheStructure) {
    struct Case {
        Error error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Damaged(Structure::PictureZlib, "x"), messages::kPictureInflateFailed},
        {Damaged(Structure::PictureRunLength, "x"), messages::kPictureTooLarge},
        {Damaged(Structure::ExtendedZlib, "x"), messages::kExtendedInflateFailed},
        {Damaged(Structure::ExtendedRunLength, "x"), messages::kExtendedTooLarge},
        {Damaged(Structure::PictureImage, "x"), messages::kPictureUnreadable},
        {Unsupported(Structure::PictureImage, "x"), messages::kPictureUnreadable},
        {Damaged(Structure::PictureSize, "x"), messages::kTileSizeMismatch},
        {Damaged(Structure::TileRectangle, "x"), messages::kTileOutsideFrame},
        {Damaged(Structure::CursorShape, "x"), messages::kCursorUnreadable},
        {Damaged(Structure::FrameRecord, "x"), messages::kFrameUnreadable},
        {IoError(Structure::FrameRecord, "x"), messages::kRecordingUnreadable},
        {IoError(Structure::PictureImage, "x"), messages::kRecordingUnreadable},
        {Unsupported(Structure::Signature, "x"), messages::kNoRecording},
        {Damaged(Structure::KeyFrameIndex, "entry 3 is bad"),
         std::string(messages::kRecordingDamaged) + "key-frame index: entry 3 is bad"},
        {Unsupported(Structure::FrameStreamHeader, "too large"),
         std::string(messages::kRecordingDamaged) + "frame stream header: too large"},
    };
    for (const Case& c : cases) EXPECT_EQ(ViewerText(c.error), c.text) << c.error;
}

}  // namespace
}  // namespace recplay
