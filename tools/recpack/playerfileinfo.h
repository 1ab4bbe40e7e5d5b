#pragma once
// `recpack info`: a readable account of what a player file holds.

#include <ostream>
#include <string>

namespace recplay {

// Writes the account of the player file at path to out; false (with the error written to
// err) when the file is not a readable player file.
bool PrintPlayerFileInfo(const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace recplay
