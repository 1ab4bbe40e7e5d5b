#pragma once
// recplay started by a portable player file's launcher, and the two commands that concern
// portable runtimes: --licenses (the runtime's libraries and their copyright files) and
// --clean-cache (removes the unpacked runtimes no running player uses).

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace recplay {

// What the launcher said: the runtime folder recplay runs from and the player file that
// holds the recordings. Both empty when recplay was not started by a launcher.
struct PortableStart {
    std::string runtimeFolder;
    std::string playerFile;
    bool Active() const { return !playerFile.empty(); }
};

// Takes "--portable-start RUNTIME_FOLDER PLAYER_FILE" from the front of the arguments: argc
// and argv then hold the program name and the player file's own command line.
PortableStart TakePortableStart(int& argc, char** argv);

// Runs --licenses or --clean-cache when one of them is the whole of words (the arguments
// after the program name, or a portable player file's command line) and returns the exit
// status; nothing for any other words.
std::optional<int> RunRuntimeCommand(const std::vector<std::string>& words, const PortableStart& start,
                                     std::FILE* out, std::FILE* err);

}  // namespace recplay
