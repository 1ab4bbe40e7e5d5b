#pragma once
// The cache folder that portable player files unpack their runtimes into, and the runtime
// folders in it: where it is, the checks that it is the user's own, the lock a running
// player holds on its runtime folder, and the removal of runtime folders no player uses.
// Used by the launcher (static, no Qt) and by recplay (--clean-cache).

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace recplay::portable {

// The environment as the caller sees it (getenv, or a table in tests).
using Environment = std::function<const char*(const char* name)>;

// The cache folders to try, in order: $XDG_CACHE_HOME/recplay when that is an absolute path,
// else $HOME/.cache/recplay when HOME is; then the private folder $TMPDIR/recplay-UID (TMPDIR
// when absolute, else /tmp).
std::vector<std::string> CacheFolderCandidates(const Environment& env, uid_t uid);

// What a folder that must be the user's alone is found to be.
enum class FolderState {
    Private,           // a real folder (no symbolic link), owned by uid, writable by no one else
    Missing,
    NotAFolder,        // a file or a symbolic link
    OwnedByOther,
    WritableByOthers,  // its group or everyone may write in it
    Unreadable,        // the system refused to say
};
FolderState CheckPrivateFolder(const std::string& path, uid_t uid);

// The reason a folder in that state is refused, for a message: "is owned by another user".
const char* RefusalReason(FolderState state);

// Makes path (mode 0700, with any missing parent, mode 0700 too) when it is missing, then
// checks it.
struct PreparedFolder {
    enum Kind {
        Ready,     // it exists and is the user's alone
        Unusable,  // it cannot be made here (read-only, full, no permission): try the next
        Refused,   // it exists but is not private: nothing may be run from it
    } kind = Unusable;
    std::string message;  // for Unusable and Refused: what is wrong, naming the folder
};
PreparedFolder PrepareCacheFolder(const std::string& path, uid_t uid);

// The name of the runtime folder of a runtime whose hash is given in hexadecimal.
std::string RuntimeFolderName(const std::string& hexHash);

// Opens the runtime folder and takes a shared lock on it that lasts as long as the returned
// descriptor stays open in any process (it is not closed on exec, so the player started
// from the folder keeps it). -1 when the folder is missing or was removed meanwhile.
int LockRuntimeFolder(const std::string& path);

// The folders under each cache folder that no player uses: unpacked runtimes, and unpacking
// left half by a program that ended. Each is renamed aside, then removed.
struct CleanReport {
    std::vector<std::string> removed;  // full paths
    std::vector<std::string> inUse;    // full paths, kept
    std::vector<std::string> problems; // messages: a refused cache folder, a failed removal
};
CleanReport RemoveUnusedRuntimes(const std::vector<std::string>& cacheFolders, uid_t uid);

// Removes a folder and everything in it (symbolic links themselves, never what they name).
// False with errno set when something could not be removed.
bool RemoveTree(const std::string& path);

// Whether a name in the cache folder belongs to a runtime, finished or being unpacked.
bool IsRuntimeEntryName(const std::string& name);

// A free name in cacheFolder to rename a runtime folder to before it is removed: the
// removal prefix, this process's id and a number that no entry there has yet (a process of
// the same id that was killed may have left its own).
std::string AsideName(const std::string& cacheFolder);

// The prefix of a folder a runtime is unpacked into before it is renamed into place.
inline constexpr const char* kUnpackingPrefix = ".unpacking-";

}  // namespace recplay::portable
