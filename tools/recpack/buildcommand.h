#pragma once
// `recpack build`: a player file made from any video file.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace recplay {

struct BuildCommand {
    std::string input;
    std::string output;
    std::optional<std::string> player;
    std::optional<int32_t> framesPerSecond, keyFrameSeconds;
    std::optional<std::string> coding;  // a tile coding name (writer/codings.h)
    std::optional<std::string> from, to;
    std::optional<std::string> title, overlay;
    std::optional<std::string> audio;  // mp3, packed, none
    std::optional<std::string> password;
    std::optional<int32_t> keyNumber;
    // Written as a catalog of this one recording under this menu title, which a catalog
    // made of the file keeps.
    std::optional<std::string> catalogTitle;
    bool portable = false;  // the portable program image instead of the player
};

// Builds the player file, executable, whole or not at all; a progress line goes to err when it
// is a terminal. SIGINT and SIGTERM stop the build with nothing written. The exit status:
// 0 done, 1 failed, 130 stopped by a signal.
int RunBuild(const BuildCommand& command, std::ostream& err);

}  // namespace recplay
