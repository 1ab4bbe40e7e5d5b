#pragma once
// `recpack export`: a recording turned into an ordinary video file, its frames as the player
// shows them at 1:1 (the frame picture with its overlay text, the cursor and its glide, the
// click marks; not the frame counter) and its sound in step.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace recplay {

struct ExportCommand {
    std::string input;
    std::string output;                   // .mp4, .webm, .mkv or .gif
    int recording = 1;                    // counted from 1
    std::optional<std::string> from, to;  // times in the recording
    std::optional<int32_t> width;
    bool noCursor = false;
    bool noClicks = false;
    std::optional<std::string> password;
    std::optional<int32_t> crf;
    std::optional<std::string> title;     // .html pages only
};

// Writes the video whole or not at all, never over the input; a progress line and, at the end,
// a summary go to err when it is a terminal. Only the range's pictures and sound are decoded.
// SIGINT and SIGTERM stop it with nothing written. The exit status: 0 done, 1 failed, 130
// stopped by a signal.
int RunExport(const ExportCommand& command, std::ostream& err);

}  // namespace recplay
