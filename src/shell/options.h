#pragma once
// How the player was asked to start: the command line of a player file that holds its own
// recordings (the described keywords), or the options of recplay opening a player file as
// data: recplay [FILE] [--mute] [--recording K] [--range A B] [--fullscreen].

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace recplay {

// What a start, or an opened file, asks of playback.
struct StartOptions {
    // A player file's own command line, joined and cut as the keywords are read; empty for
    // a file opened as data.
    std::string commandLine;
    bool mute = false;                     // no sound at all
    int recording = 0;                     // the recording to start with (0-based)
    std::optional<int32_t> rangeFirst;     // a range of frames [first, last) of one recording
    std::optional<int32_t> rangeLast;
    bool fullScreen = false;
};

// The outcome of reading the options of recplay opening a file.
struct ParsedOptions {
    enum Action { Run, Help, Version, UsageError };
    Action action = Run;
    std::string file;     // the player file to open; empty: ask with the Open dialog
    StartOptions start;
    std::string error;    // for UsageError: what is wrong
};

// Reads the arguments after the program name. Options take the forms --name and
// --name=value (for --recording); "--" ends the options.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

// The texts printed for --help (with the program name) and --version.
std::string UsageText(const std::string& program);
std::string VersionText();

}  // namespace recplay
