#pragma once
// `recpack demo`: writes a demo player file with one recording of a synthetic session (the
// desktop session, or the heavy browser session) or with the three recordings of the demo
// catalog.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace recplay {

struct DemoCommand {
    std::string program;    // the program image the recording is appended to
    bool portable = false;  // the portable program image instead of program
    std::string output;
    bool catalog = false;  // the demo catalog; takes none of the size, length and look options
    std::optional<std::string> scene;  // "desktop" (the default) or "heavy"
    std::optional<int32_t> width, height, seconds, framesPerSecond, keyFrameSeconds;
    std::optional<std::string> coding;
    bool noCursor = false;
    std::optional<std::string> password;
    std::optional<int32_t> keyNumber;
    std::optional<std::string> overlay;
};

// Writes the demo player file, executable, whole or not at all (an earlier file of that name
// stays as it was when writing fails); false with the reason written to err.
bool WriteDemoPlayerFile(const DemoCommand& command, std::ostream& err);

}  // namespace recplay
