#pragma once
// The fixed texts of the main window and the password prompt.

namespace recplay::messages {

inline constexpr const char* kPlayerFileUnreadable = "The player file cannot be opened, so there is nothing to play.";
inline constexpr const char* kNoRecording =
    "This program holds no recording: a player file is the player with one or more recordings "
    "appended to it. Make one with a recorder, or with recpack demo.";
inline constexpr const char* kRecordingUnreadable = "The recording cannot be read from the player file.";
inline constexpr const char* kRecordingDamaged = "This recording is damaged and cannot be played: ";
// A player file that changes or cannot be read while it plays.
inline constexpr const char* kFileLost =
    "The player file changed or can no longer be read (it may still be being copied, or its drive "
    "went away), so playback ends.";
// A file opened as data that cannot be played: each text follows the file's name.
inline constexpr const char* kCannotBeOpened = " cannot be opened: ";
inline constexpr const char* kNotAPlayerFile =
    " is not a player file: it holds no recording. To make one from a video: recpack build ";
inline constexpr const char* kCutPlayerFile =
    " ends before its recordings end: it may have been cut short while copying.";
inline constexpr const char* kDamagedPlayerFile = " is a damaged player file: ";
inline constexpr const char* kNoRecordingLoads = ": none of its recordings can be played: ";
inline constexpr const char* kRangeNotInRecording =
    "The range asked for is not inside the recording, which plays whole.";
inline constexpr const char* kRangeNeedsOneRecording =
    "A range of frames can only be played from a file of one recording; the file plays whole.";
// The password prompt.
inline constexpr const char* kPasswordMissing = "Please type the password of this recording.";
inline constexpr const char* kPasswordRefused = "The password was wrong three times. The player closes.";
inline constexpr const char* kPasswordWrong = "That is not the password. Please try again.";
inline constexpr const char* kPasswordRefusedForOpen =
    "The password was wrong three times. The file is not opened.";

}  // namespace recplay::messages
