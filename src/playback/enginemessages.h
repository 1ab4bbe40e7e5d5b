/*
 * Holds the fixed user-facing texts of the playback engine as named constants: failures to open or
 * start sound output, to get, configure, start or stop a timer, and the two rejections of a typed
 * frame number.
 */
#pragma once
// The fixed texts the playback engine shows.

namespace recplay::messages {

// Being inline constexpr, each constant is one variable in the whole program, however many files
// include this header.
inline constexpr const char* kAudioOpenFailed = "The sound cannot be played: no sound output could be opened.";
inline constexpr const char* kAudioStartFailed = "The sound cannot be played: the sound output did not start.";
inline constexpr const char* kTimerUnavailable = "The playback timer is not available; the recording does not advance.";
inline constexpr const char* kTimerResolutionRefused =
    "The playback timer refused its resolution; the recording does not advance.";
inline constexpr const char* kFrameTimerFailed = "The frame timer could not be started; the recording does not advance.";
inline constexpr const char* kGlideTimerFailed = "The pointer timer could not be started; the pointer jumps between places.";
// The first frame-number text is for input that is not a number; the next is for a number with no
// frame.
inline constexpr const char* kFrameNumberNotANumber = "Please type a frame number.";
inline constexpr const char* kFrameNumberOutOfRange = "There is no frame with this number in the recording.";
inline constexpr const char* kFrameTimerKillFailed = "The frame timer could not be stopped.";
inline constexpr const char* kGlideTimerKillFailed = "The pointer timer could not be stopped.";
inline constexpr const char* kTimerPeriodEndFailed = "The playback timer's resolution could not be given back.";

}  // namespace recplay::messages
