#pragma once
// The fixed texts shown when a picture of a frame cannot be drawn. Each leaves the
// picture's rectangle as it was; playback goes on.

namespace recplay::messages {

// A short-form picture that does not unpack, or that is larger than its rectangle allows.
inline constexpr const char* kPictureInflateFailed = "A picture of this recording could not be unpacked and is left out.";
inline constexpr const char* kPictureTooLarge = "A picture of this recording is larger than its place and is left out.";
// The same two for pictures in the extended form.
inline constexpr const char* kExtendedInflateFailed =
    "An extended picture of this recording could not be unpacked and is left out.";
inline constexpr const char* kExtendedTooLarge =
    "An extended picture of this recording is larger than it declares and is left out.";
// Pictures that do not load, or that lie outside the frame or disagree with their rectangle.
inline constexpr const char* kPictureUnreadable = "A picture of this recording could not be read and is left out.";
inline constexpr const char* kTileOutsideFrame = "A picture of this recording lies outside the screen and is left out.";
inline constexpr const char* kTileSizeMismatch =
    "A picture of this recording does not match its rectangle and is left out.";
// Frame records and cursor shapes.
inline constexpr const char* kFrameUnreadable = "A frame of this recording could not be read.";
inline constexpr const char* kCursorUnreadable = "A mouse pointer picture of this recording could not be read.";

}  // namespace recplay::messages
