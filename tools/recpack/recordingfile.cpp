/*
 * Opens one recording of a player file. It checks the number first, then opens the file and
 * locates its catalog. For a password-locked file it compares the password with the stored hash,
 * then opens the chosen recording with protection made from the layout and the password. Each
 * refusal writes one line to err and returns nothing.
 */
#include "tools/recpack/recordingfile.h"

#include <algorithm>

#include "container/formatconstants.h"

namespace recplay {

bool PasswordOpens(const std::string& password, int32_t passwordHash) {
    // Only the first kMaxPasswordLength bytes are hashed, so longer passwords that share that
    // prefix open the same file. An empty password never opens.
    const std::string_view key(password.data(),
                               std::min<size_t>(password.size(), format::kMaxPasswordLength));
    return !key.empty() && format::PasswordHash({reinterpret_cast<const uint8_t*>(key.data()),
                                                 key.size()}) == passwordHash;
}

std::string RecordingNumberNote(const std::string& option, int number) {
    return option + " counts recordings from 1 (the first is 1, as in the player's menu), not " +
           std::to_string(number);
}

std::optional<PlayerRecording> OpenPlayerRecording(const std::string& path, int number,
                                                   const std::optional<std::string>& password,
                                                   std::ostream& err) {
    PlayerRecording r;
    // Checked before the file is touched, so a bad number is refused without opening anything.
    if (number < 1) {
        err << RecordingNumberNote("--recording", number) << "\n";
        return std::nullopt;
    }
    // Kept behind a pointer, so the stream's address stays the same when r is moved out on return.
    r.file = std::make_unique<FileStream>();
    if (!r.file->Open(path)) {
        err << path << ": cannot be opened\n";
        return std::nullopt;
    }
    auto layout = LocateRecordings(*r.file);
    if (!layout) {
        err << path << ": " << layout.error().Text() << "\n";
        return std::nullopt;
    }
    r.layout = *layout;
    if (static_cast<size_t>(number) > r.layout.catalog.size()) {
        err << "recording " << number << " does not exist (the file holds "
            << r.layout.catalog.size() << ", numbered from 1)\n";
        return std::nullopt;
    }
    // Number 1 becomes index 0, and number n becomes catalog entry n - 1.
    r.index = static_cast<size_t>(number) - 1;
    // An absent password becomes empty. That is refused below for a locked file and still passed
    // to MakeProtection otherwise.
    r.password = password.value_or("");
    if (r.layout.protectionMode == ProtectionMode::Password) {
        if (r.password.empty()) {
            err << "this player file is locked: give its password with --password\n";
            return std::nullopt;
        }
        if (!PasswordOpens(r.password, r.layout.protectionValue)) {
            err << "wrong password\n";
            return std::nullopt;
        }
    }
    auto opened =
        OpenRecording(*r.file, r.layout.catalog[r.index], MakeProtection(r.layout, r.password));
    if (!opened) {
        err << path << ": " << opened.error().Text() << "\n";
        return std::nullopt;
    }
    r.opened = std::make_unique<OpenedRecording>(std::move(*opened));
    return r;
}

}  // namespace recplay
