#pragma once
// `recpack frames`: the frame pictures of a recording written as PNG files.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace recplay {

struct FrameExportOptions {
    std::string path;
    int recording = 1;  // counted from 1
    std::optional<int32_t> from;
    std::optional<int32_t> to;
    std::optional<std::string> password;
    std::string outDir;
    bool force = false;  // frame pictures of an earlier export in outDir are removed first
};

// Writes frame-NNNNNN.png for each frame from `from` to `to` (both 0-based and included);
// false with the error written to err when the file, the password or the range is refused,
// or outDir holds frame pictures of an earlier export (without force). The folder is only
// touched once the file, the password and the range are known to be good.
bool ExportFrames(const FrameExportOptions& options, std::ostream& err);

}  // namespace recplay
