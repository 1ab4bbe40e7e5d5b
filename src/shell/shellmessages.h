#pragma once
// The fixed texts of the main window.

namespace recplay::messages {

inline constexpr const char* kPlayerFileUnreadable = "The player file cannot be opened, so there is nothing to play.";
inline constexpr const char* kNoRecording =
    "This program holds no recording: a player file is the player with one or more recordings "
    "appended to it. Make one with a recorder, or with recpack demo.";
inline constexpr const char* kRecordingUnreadable = "The recording cannot be read from the player file.";
inline constexpr const char* kRecordingDamaged = "This recording is damaged and cannot be played: ";

}  // namespace recplay::messages
