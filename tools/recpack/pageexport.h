#pragma once
// `recpack export FILE -o OUT.html`: one self-contained HTML page that plays a recording in
// any browser (media/sharepage), with the player's frames, cursor, clicks, overlay text, idle
// stretches and sound.

#include <ostream>
#include <string>

#include "tools/recpack/videoexport.h"

namespace recplay {

// Whether the output's name asks for a page (.html or .htm, in any case).
bool IsPageOutput(const std::string& path);

// Writes the page whole or not at all; a progress line goes to err when it is a terminal.
// SIGINT and SIGTERM stop it with nothing written. The exit status: 0 done, 1 failed, 130
// stopped by a signal.
int RunPageExport(const ExportCommand& command, std::ostream& err);

}  // namespace recplay
