#pragma once
// `recpack catalog` (several player files' recordings in one catalog player file) and
// `recpack extract` (one recording of a player file as a player file of its own).

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace recplay {

struct CatalogCommand {
    std::string output;
    std::vector<std::string> inputs;
    std::vector<std::string> titles;          // "K=TEXT": the menu title of recording K (from 1)
    std::vector<std::string> inputPasswords;  // tried on each locked input
    // The result's lock. Without one, the result keeps the inputs' own (the password of a
    // locked input, else a key number), unless unlock is set.
    std::optional<std::string> password;
    std::optional<int32_t> keyNumber;
    bool unlock = false;
    std::optional<std::string> player;  // default: the first input's program
    bool portable = false;              // the portable program image instead
};

struct ExtractCommand {
    std::string input;
    std::string output;
    int recording = 1;  // counted from 1
    std::optional<std::string> password;
    std::optional<std::string> player;  // default: the input's program
    bool portable = false;              // the portable program image instead
};

// Both write their output whole or not at all, executable, never over an input, and end with a
// summary on err when it is a terminal; catalog says which lock it kept or left off when an
// input was locked and no lock was asked for. 0 done, 1 failed.
int RunCatalog(const CatalogCommand& command, std::ostream& err);
int RunExtract(const ExtractCommand& command, std::ostream& err);

}  // namespace recplay
