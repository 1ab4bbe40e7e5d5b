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

// For outputs that a library writes by name: an empty temporary file beside path (in the same
// folder, hidden), and the step that puts it in path's place once it is complete (flushed to
// disk, given the mode, renamed over path) or removes it (Discard).
class TemporaryOutput {
public:
    // false with the reason written to err when no file can be made beside path.
    bool Create(const std::string& path, std::ostream& err);
    ~TemporaryOutput() { Discard(); }
    const std::string& Name() const { return temporary_; }
    bool Commit(mode_t mode, std::ostream& err);
    void Discard();

private:
    std::string path_, temporary_;
};

}  // namespace recplay
