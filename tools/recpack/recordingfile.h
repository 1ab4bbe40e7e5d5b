#pragma once
// One recording of a player file opened for reading, with the file's password checked.

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "container/playerfile.h"
#include "platform/stream.h"
#include "video/recordingopen.h"

namespace recplay {

struct PlayerRecording {
    std::unique_ptr<FileStream> file;
    PlayerFileLayout layout;
    std::unique_ptr<OpenedRecording> opened;
    std::string password;  // as given (the readers use at most 20 characters of it)
    size_t index = 0;      // of the recording in layout.catalog (its number − 1)

    RecordingState& State() { return opened->state; }
};

// Opens recording `number` of the player file at path, counted from 1 as the player's menu
// counts them; a locked file needs its password. Nothing, with the reason written to err, when
// the file, the recording number or the password is refused.
std::optional<PlayerRecording> OpenPlayerRecording(const std::string& path, int number,
                                                   const std::optional<std::string>& password,
                                                   std::ostream& err);

// "recordings are numbered from 1 ...": the reason a number below 1 is refused.
std::string RecordingNumberNote(const std::string& option, int number);

// Whether password opens a file locked by a password hash.
bool PasswordOpens(const std::string& password, int32_t passwordHash);

}  // namespace recplay
