#pragma once
// The fixed texts of the main window and the password prompt.

namespace recplay::messages {

inline constexpr const char* kPlayerFileUnreadable = "The player file cannot be opened, so there is nothing to play.";
inline constexpr const char* kNoRecording =
    "This program holds no recording: a player file is the player with one or more recordings "
    "appended to it. Make one with a recorder, or with recpack demo.";
inline constexpr const char* kRecordingUnreadable = "The recording cannot be read from the player file.";
inline constexpr const char* kRecordingDamaged = "This recording is damaged and cannot be played: ";
// The password prompt.
inline constexpr const char* kPasswordMissing = "Please type the password of this recording.";
inline constexpr const char* kPasswordRefused = "The password was wrong three times. The player closes.";
inline constexpr const char* kPasswordWrong = "That is not the password. Please try again.";

}  // namespace recplay::messages
