#pragma once
// Asking for a player file to open: the recent files to pick from, and a file dialog for
// any other file that starts in the folder it showed last. Files are named by their native
// paths (the bytes the system gives), so that a name that is not valid text still opens.

#include <string>

class QUrl;
class QWidget;

namespace recplay {

class RecentFiles;

// The file the viewer picked (its native path), or empty when the viewer cancelled. recent
// may be null.
std::string AskForPlayerFile(QWidget* parent, RecentFiles* recent);

// The native path of a local file's URL, with its bytes as the URL carries them
// (percent-encoded bytes that are not UTF-8 stay as they are).
std::string NativePathOf(const QUrl& url);

}  // namespace recplay
