#pragma once
// Asking for a player file to open: the recent files to pick from, and a file dialog for
// any other file that starts in the folder it showed last.

#include <QString>

class QWidget;

namespace recplay {

class RecentFiles;

// The file the viewer picked, or empty when the viewer cancelled. recent may be null.
QString AskForPlayerFile(QWidget* parent, RecentFiles* recent);

}  // namespace recplay
