#pragma once
// A file given to the player, checked before it plays: it opens, it holds recordings, its
// password is given and one of its recordings opens. Otherwise the viewer's message says
// what the file is and what to do.

#include <memory>
#include <optional>
#include <string>

#include "container/playerfile.h"
#include "platform/stream.h"
#include "video/recordingopen.h"
#include "video/recordingstate.h"

class QString;
class QWidget;

namespace recplay {

// A recording opened by the check, and its number in the file.
struct CheckedRecording {
    int index = 0;
    OpenedRecording recording;
};

struct FileCheck {
    // Set when the file plays: its stream (open), where its recordings lie and their lock.
    std::unique_ptr<FileStream> stream;
    PlayerFileLayout layout;
    Protection protection;
    // The first of its recordings that opens: the first load takes it rather than reading
    // it again.
    std::optional<CheckedRecording> first;
    // Why it does not play; empty when it plays, and when the viewer gave up on its password
    // (the prompt said so itself).
    std::string refusal;
    bool Plays() const { return stream != nullptr; }
};

// Checks the player file at path (a native path: its bytes as the system gives them).
// ownRecordings: the file is the running player itself, which keeps the player's own two
// start-up texts. The password prompt is owned by promptOwner; refusedText is what its
// third wrong entry says.
FileCheck CheckPlayerFile(const std::string& path, bool ownRecordings, QWidget* promptOwner,
                          const char* refusedText);

// The viewer's texts about a file. name: the file's path as the viewer gave it, for the text.
// Opening failed: why, from the system's error (errno) and what lies at path.
std::string CannotOpenText(const std::string& path, int error);
// A file without recordings (a plain video, what a newcomer tries first).
std::string NotAPlayerFileText(const std::string& path);
// A player file that ends before its recordings end.
std::string CutPlayerFileText(const std::string& path);

// A native path as text to show (bytes that are not valid in the locale's encoding become
// replacement characters; the path itself is never rebuilt from this).
QString ShownName(const std::string& path);
std::string ShownPath(const std::string& path);

}  // namespace recplay
