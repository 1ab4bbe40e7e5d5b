#pragma once
// Writing an output file whole or not at all.

#include <sys/types.h>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

namespace recplay {

// Writes bytes to a temporary file beside path (in the same folder), flushes it to disk, gives
// it the mode and renames it over path. On any failure the temporary file is removed and path
// is left as it was (absent, or its earlier content); false with the reason written to err.
bool WriteFileWhole(const std::string& path, std::span<const uint8_t> bytes, mode_t mode,
                    std::ostream& err);

}  // namespace recplay
