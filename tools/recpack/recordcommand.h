#pragma once
// `recpack record`: the screen (X11, or a Wayland desktop's screen-cast portal), with its
// cursor, clicks and sound, recorded straight into
// a player file that is never lost (streamed to a partial file beside it as it comes), and
// `recpack repair`, which saves what a killed recorder left.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace recplay {

struct RecordCommand {
    std::optional<std::string> output;
    std::optional<int32_t> seconds;
    std::optional<int32_t> screen;
    std::optional<std::string> region;  // WxH+X+Y
    std::optional<std::string> window;  // an X window id
    bool select = false;
    std::optional<int32_t> framesPerSecond, keyFrameSeconds;
    std::optional<std::string> coding;
    std::optional<std::string> sound;  // default, none or a source's name
    bool noCursor = false, noClicks = false;
    std::optional<std::string> title;
    bool password = false;  // asked for on the terminal (or read from stdin's first line)
    std::optional<int32_t> keyNumber;
    std::optional<std::string> player;
    bool listSources = false;
    std::optional<std::string> capture;  // x11 or portal; else chosen by WAYLAND_DISPLAY
    bool ask = false;  // the portal: forget the kept permission and ask again
};

// Records until q, Ctrl+C, SIGTERM, --seconds or the display going away; the exit status:
// 0 recorded (or listed), 1 failed (a complete file of what was recorded is left when the
// recording had begun), 2 a usage error.
int RunRecord(const RecordCommand& command, std::istream& in, std::ostream& out,
              std::ostream& err);

struct RepairCommand {
    std::string partial;
    std::string output;
};

// Makes a player file of what a killed recorder left: 0 saved, 1 failed.
int RunRepair(const RepairCommand& command, std::ostream& err);

}  // namespace recplay
