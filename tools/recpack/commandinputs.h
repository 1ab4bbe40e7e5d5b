#pragma once
// What several recpack subcommands read from their options: the lock, times, the player
// program, and whole files.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "video/scramble.h"

namespace recplay {

// How a file's pictures are locked.
struct LockChoice {
    ProtectionMode mode = ProtectionMode::None;
    int32_t keyNumber = 0;  // ProtectionMode::KeyNumber: non-zero
    std::string password;   // ProtectionMode::Password: 1 to 20 characters
};

// The lock of --password or --key-number (at most one of them); false with the reason
// written to err.
bool LockFromOptions(const std::optional<std::string>& password,
                     const std::optional<int32_t>& keyNumber, LockChoice& lock, std::ostream& err);

// The protection that locks pictures as the lock says.
Protection ProtectionOf(const LockChoice& lock);

// A time on the command line: seconds ("90", "12.5"), or minutes and seconds ("1:30",
// "1:02:03.5" with hours). Nothing for anything else or a negative time.
std::optional<double> ParseTime(const std::string& text);

// The player program to append recordings to: `given` when there is one, else the recplay
// that stands beside this program (installed) or at the top of its build tree, else the one
// on PATH. Nothing when none is found.
std::optional<std::string> FindPlayerProgram(const std::optional<std::string>& given);

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// Reads the program image a player file starts with: the portable program image when
// portable, else the player program (FindPlayerProgram(player)). Gives the path it was read
// from, which the output must not replace; nothing with the reason written to err.
std::optional<std::string> ReadProgram(bool portable, const std::optional<std::string>& player,
                                       std::vector<uint8_t>& program, std::ostream& err);

}  // namespace recplay
