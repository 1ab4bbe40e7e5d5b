/*
 * Finds, makes and checks the user's cache folder, and removes the runtime folders in it that no
 * player holds. A launcher takes a shared flock on its runtime folder through LockRuntimeFolder.
 * RemoveUnusedRuntimes tries an exclusive, non-blocking flock on each runtime-named entry and
 * reports any failure as in use. A folder it may remove is first renamed to a name from AsideName,
 * then deleted by RemoveTree. LockRuntimeFolder compares the locked descriptor with the path
 * afterwards, so a lock won on a folder already moved aside is given up.
 */
#include "portable/cachefolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace recplay::portable {

namespace {

// A null or empty value counts as not absolute, so an unset or relative variable falls through to
// the next choice.
bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

constexpr const char* kRemovingPrefix = ".removing-";

// rfind from position 0 can only match at the very start: ".removing-42-0" starts with
// ".removing-", while "x.removing-" does not.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// This is the nftw callback. Under FTW_DEPTH, FTW_DP marks a folder whose contents were already
// visited, so it goes with rmdir; every other entry, including a symbolic link under FTW_PHYS,
// goes with unlink. An entry already gone counts as removed. Any other failure returns -1, which
// stops the walk with errno still set.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return (type == FTW_DP ? rmdir(path) : unlink(path)) == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

// 16 is the most descriptors nftw keeps open at once. A path that is missing altogether also
// counts as removed.
bool RemoveTree(const std::string& path) {
    // Deepest first, not following links, not leaving the file system.
    return nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0 || errno == ENOENT;
}

// Example: with XDG_CACHE_HOME unset, HOME=/home/u, TMPDIR unset and uid 1000, the result is
// /home/u/.cache/recplay, then /tmp/recplay-1000. The temporary folder always comes last, so there
// are one or two candidates.
std::vector<std::string> CacheFolderCandidates(const Environment& env, uid_t uid) {
    std::vector<std::string> candidates;
    if (const char* cache = env("XDG_CACHE_HOME"); IsAbsolute(cache))
        candidates.push_back(std::string(cache) + "/recplay");
    else if (const char* home = env("HOME"); IsAbsolute(home))
        candidates.push_back(std::string(home) + "/.cache/recplay");
    const char* tmp = env("TMPDIR");
    candidates.push_back(std::string(IsAbsolute(tmp) ? tmp : "/tmp") + "/recplay-" + std::to_string(uid));
    return candidates;
}

// lstat, not stat, so a symbolic link to a folder is NotAFolder rather than the folder it names.
// The tests run in order: a file that another user owns reports NotAFolder.
FolderState CheckPrivateFolder(const std::string& path, uid_t uid) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? FolderState::Missing : FolderState::Unreadable;
    if (!S_ISDIR(st.st_mode)) return FolderState::NotAFolder;
    if (st.st_uid != uid) return FolderState::OwnedByOther;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return FolderState::WritableByOthers;
    return FolderState::Private;
}

// Private leaves the switch and reaches the closing text, as would any value outside the
// enumerators.
const char* RefusalReason(FolderState state) {
    switch (state) {
        case FolderState::NotAFolder: return "is not a folder (or is a symbolic link)";
        case FolderState::OwnedByOther: return "is owned by another user";
        case FolderState::WritableByOthers: return "may be written by other users";
        case FolderState::Unreadable: return "cannot be examined";
        case FolderState::Missing: return "does not exist";
        case FolderState::Private: break;
    }
    return "is private";
}

PreparedFolder PrepareCacheFolder(const std::string& path, uid_t uid) {
    FolderState state = CheckPrivateFolder(path, uid);
    // The parents' mkdir results are ignored, since an existing parent gives EEXIST and a real
    // failure shows up at the final mkdir. Example: /home/u/.cache/recplay tries /home, /home/u
    // and /home/u/.cache, each 0700 when new, then the folder itself.
    if (state == FolderState::Missing) {
        // Every missing folder on the way is made private, as the cache folder itself.
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0700);
        // EEXIST covers a folder made by someone else since the check; the second check then
        // judges whatever is there.
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            return {PreparedFolder::Unusable, path + " cannot be made: " + ErrnoText(errno)};
        state = CheckPrivateFolder(path, uid);
    }
    if (state == FolderState::Private) return {PreparedFolder::Ready, ""};
    // Missing after a successful mkdir means the folder vanished again. It and Unreadable make the
    // caller try the next candidate, while a folder that exists but is not private is Refused.
    if (state == FolderState::Unreadable || state == FolderState::Missing)
        return {PreparedFolder::Unusable, path + " " + RefusalReason(state)};
    return {PreparedFolder::Refused, path + " " + RefusalReason(state)};
}

// Only the first 32 hex digits name the folder; a shorter hash is used whole.
std::string RuntimeFolderName(const std::string& hexHash) { return "runtime-" + hexHash.substr(0, 32); }

bool IsRuntimeEntryName(const std::string& name) {
    return StartsWith(name, "runtime-") || StartsWith(name, kUnpackingPrefix) || StartsWith(name, kRemovingPrefix);
}

// O_NOFOLLOW refuses a symbolic link. LOCK_SH waits while a cleaner holds the exclusive lock, and
// the wait is resumed when a signal interrupts it.
int LockRuntimeFolder(const std::string& path) {
    // Not closed on exec: the player started from the folder holds the lock until it ends.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    // The folder may have been renamed aside for removal while the lock was awaited.
    struct stat held {}, named {};
    // If the device and inode differ from what the path names now, the lock is on a folder moved
    // aside, and the caller gets -1 as if the folder were missing.
    if (fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        close(fd);
        return -1;
    }
    return fd;
}

CleanReport RemoveUnusedRuntimes(const std::vector<std::string>& cacheFolders, uid_t uid) {
    CleanReport report;
    for (const std::string& folder : cacheFolders) {
        const FolderState state = CheckPrivateFolder(folder, uid);
        if (state == FolderState::Missing) continue;
        if (state != FolderState::Private) {
            report.problems.push_back(folder + " " + RefusalReason(state) + ": left alone");
            continue;
        }
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
        if (!dir) {
            report.problems.push_back(folder + " cannot be read: " + ErrnoText(errno));
            continue;
        }
        // All names are gathered before any is renamed, so renames in this folder do not disturb
        // the readdir walk.
        std::vector<std::string> names;
        while (const dirent* entry = readdir(dir.get())) {
            if (IsRuntimeEntryName(entry->d_name)) names.emplace_back(entry->d_name);
        }
        for (const std::string& name : names) {
            const std::string path = folder + "/" + name;
            const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;  // not a folder, or gone meanwhile
            // LOCK_NB: a folder a player holds shared fails at once and is reported in use, never
            // waited for.
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                report.inUse.push_back(path);
                close(fd);
                continue;
            }
            // Aside first, so that no launcher finds a half-removed runtime by its name.
            const std::string aside = StartsWith(name, kRemovingPrefix) ? path : AsideName(folder);
            if (aside != path && rename(path.c_str(), aside.c_str()) != 0) {
                report.problems.push_back(path + " cannot be removed: " + ErrnoText(errno));
            } else if (!RemoveTree(aside)) {
                report.problems.push_back(path + " cannot be removed: " + ErrnoText(errno));
            } else {
                report.removed.push_back(path);
            }
            // Closing releases the exclusive lock; a launcher that was waiting then finds its path
            // gone or naming a different folder.
            close(fd);
        }
    }
    return report;
}

// The counter is shared by every call in the process and only grows. A name is returned once lstat
// fails on it: with pid 42, ".removing-42-0", or ".removing-42-1" if that one exists.
std::string AsideName(const std::string& cacheFolder) {
    static unsigned next = 0;
    const std::string stem = cacheFolder + "/" + kRemovingPrefix + std::to_string(getpid()) + "-";
    for (;;) {
        std::string name = stem + std::to_string(next++);
        struct stat s {};
        if (lstat(name.c_str(), &s) != 0) return name;
    }
}

}  // namespace recplay::portable
