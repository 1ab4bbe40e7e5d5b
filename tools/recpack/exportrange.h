#pragma once
// The part of a recording an export writes: --from and --to read as times, then as the frames
// whose times lie between them. Videos and pages alike.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "tools/recpack/recordingfile.h"

namespace recplay {

struct ExportCommand;

struct ExportRange {
    std::optional<double> fromSeconds, toSeconds;
    int32_t first = 0;  // the frames [first, end)
    int32_t end = 0;
};

// Reads the command's --from and --to; false with the reason written to err when one is not a
// time or --to does not lie after --from.
bool ParseExportTimes(const ExportCommand& command, ExportRange& range, std::ostream& err);

// The recording an export reads, with its range's frames found, once the output is known not
// to be the input: nothing, with the reason written to err, when any of that is refused.
std::optional<PlayerRecording> OpenExportRecording(const ExportCommand& command,
                                                   ExportRange& range, std::ostream& err);

}  // namespace recplay
