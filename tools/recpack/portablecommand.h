#pragma once
// Portable player files in recpack: --portable on build, catalog, extract and demo (the
// portable program image in front of the recordings instead of the recplay program),
// `recpack portable FILE -o OUT` (an existing player file's recordings behind the portable
// program image), and which kind of program image a player file carries (for info).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace recplay {

class ParsedArguments;

// The portable program image (launcher + runtime) made with this recpack: installed in
// ../lib/recplay/ beside it, or at the top of its build tree.
std::optional<std::string> FindPortableImage();

// Reads the portable program image into program and gives the path it was read from;
// nothing with the reason written to err.
std::optional<std::string> ReadPortableImage(std::vector<uint8_t>& program, std::ostream& err);

// A usage problem of --portable in a subcommand's words: given with --player, or (demo)
// neither of them given.
std::optional<std::string> PortableOptionProblem(std::string_view subcommand, const ParsedArguments& a);

struct PortableCommand {
    std::string input;
    std::string output;
};

// Writes the recordings of input, as they are, behind the portable program image: a single
// recording moved to its new offset, a catalog's recordings with their titles and lock.
// Written whole or not at all, executable; 0 done, 1 failed.
int RunPortable(const PortableCommand& command, std::ostream& err);

// What program image stands in front of the recordings of the file at path: "portable
// (runtime of N bytes, M entries)" or "ordinary (...)"; nothing when the file holds no recording.
std::optional<std::string> ProgramImageKind(const std::string& path);

}  // namespace recplay
