#include "portable/runtimeunpack.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "portable/cachefolder.h"

namespace recplay::portable {

namespace {

Error WriteFailed(const std::string& path, int error) {
    return IoError(Structure::CacheFolder, path + " cannot be written: " + std::strerror(error));
}

// The two files the launcher runs are there as plain files.
bool HoldsRunnableFiles(const std::string& folder) {
    for (std::string_view file : {kLoaderPath, kPlayerPath}) {
        struct stat st {};
        if (lstat((folder + "/" + std::string(file)).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    }
    return true;
}

RuntimeOutcome Outcome(RuntimeOutcome::Kind kind, std::string message) {
    RuntimeOutcome outcome;
    outcome.kind = kind;
    outcome.message = std::move(message);
    return outcome;
}

// Unpacks into a new private folder beside the runtime folder and renames it into place.
// Ready with an empty folder name when another start put the runtime in place first.
RuntimeOutcome UnpackInto(const std::string& cacheFolder, const std::string& target, ByteSource& file,
                          const RuntimeTrailer& trailer) {
    std::string name = cacheFolder + "/" + kUnpackingPrefix + HexOf(trailer.hash).substr(0, 16) + "-XXXXXX";
    if (!mkdtemp(name.data()))
        return Outcome(RuntimeOutcome::Unusable, cacheFolder + " cannot take the runtime: " + std::strerror(errno));
    const std::string temporary = name;
    const int folderFd = open(temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Held while unpacking, so that --clean-cache leaves this folder alone.
    if (folderFd < 0 || flock(folderFd, LOCK_EX) != 0) {
        const int error = errno;
        if (folderFd >= 0) close(folderFd);
        RemoveTree(temporary);
        return Outcome(RuntimeOutcome::Unusable, temporary + " cannot be used: " + std::strerror(error));
    }
    Result<void> unpacked;
    {
        FolderSink sink(folderFd);
        unpacked = UnpackRuntime(file, trailer, sink);
    }
    // The files reach the disk before the folder gets its name: a runtime folder is whole.
    if (unpacked && syncfs(folderFd) != 0) unpacked = WriteFailed(temporary, errno);
    RuntimeOutcome outcome;
    if (!unpacked) {
        outcome = Outcome(unpacked.error().category == ErrorCategory::Damaged ? RuntimeOutcome::Damaged
                                                                              : RuntimeOutcome::Unusable,
                          unpacked.error().Text());
    } else if (rename(temporary.c_str(), target.c_str()) == 0) {
        outcome.kind = RuntimeOutcome::Ready;
        outcome.folder = target;
        outcome.unpacked = true;
    } else if (errno == EEXIST || errno == ENOTEMPTY) {
        outcome.kind = RuntimeOutcome::Ready;  // another start was quicker: its folder serves
    } else {
        outcome = Outcome(RuntimeOutcome::Unusable, target + " cannot be put in place: " + std::strerror(errno));
    }
    if (outcome.folder.empty()) RemoveTree(temporary);
    close(folderFd);
    return outcome;
}

}  // namespace

FolderSink::~FolderSink() {
    if (fileFd_ >= 0) close(fileFd_);
}

Result<void> FolderSink::Folder(const std::string& path) {
    if (mkdirat(folderFd_, path.c_str(), 0755) != 0) return WriteFailed(path, errno);
    return {};
}

Result<void> FolderSink::BeginFile(const std::string& path, bool executable, uint64_t) {
    path_ = path;
    fileFd_ = openat(folderFd_, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     executable ? 0755 : 0644);
    if (fileFd_ < 0) return WriteFailed(path, errno);
    return {};
}

Result<void> FolderSink::FileData(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fileFd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return WriteFailed(path_, n < 0 ? errno : EIO);
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return {};
}

Result<void> FolderSink::EndFile() {
    const int fd = fileFd_;
    fileFd_ = -1;
    if (close(fd) != 0) return WriteFailed(path_, errno);
    return {};
}

RuntimeOutcome PrepareRuntime(const std::string& cacheFolder, ByteSource& file, const RuntimeTrailer& trailer,
                              uid_t uid) {
    const std::string target = cacheFolder + "/" + RuntimeFolderName(HexOf(trailer.hash));
    bool unpackedHere = false;
    // A few rounds: another start may put the runtime in place meanwhile, or --clean-cache
    // may take it away between the unpacking and the lock.
    for (int round = 0; round < 4; ++round) {
        const FolderState state = CheckPrivateFolder(target, uid);
        if (state == FolderState::Private && HoldsRunnableFiles(target)) {
            const int fd = LockRuntimeFolder(target);
            if (fd < 0) continue;
            RuntimeOutcome ready;
            ready.kind = RuntimeOutcome::Ready;
            ready.folder = target;
            ready.lockFd = fd;
            ready.unpacked = unpackedHere;
            return ready;
        }
        if (state == FolderState::Private) {
            // Not whole (its files were removed by hand): renamed aside, removed, unpacked anew.
            const std::string aside = AsideName(cacheFolder);
            if (rename(target.c_str(), aside.c_str()) == 0) RemoveTree(aside);
            continue;
        }
        if (state != FolderState::Missing)
            return Outcome(RuntimeOutcome::Refused, target + " " + RefusalReason(state));
        RuntimeOutcome outcome = UnpackInto(cacheFolder, target, file, trailer);
        if (outcome.kind != RuntimeOutcome::Ready) return outcome;
        unpackedHere = unpackedHere || outcome.unpacked;
    }
    return Outcome(RuntimeOutcome::Unusable, target + " keeps disappearing while it is being started");
}

}  // namespace recplay::portable
