#pragma once
// The viewer's text for an error of the readers and decoders, chosen by its category and
// the structure it names.

#include <string>

#include "container/result.h"

namespace recplay {

// The message shown for an error found while opening a recording or reading its frames.
std::string ViewerText(const Error& error);

// The message for a recording number (0-based) that the file does not have.
std::string RecordingMissingText(int recording, size_t count);

}  // namespace recplay
