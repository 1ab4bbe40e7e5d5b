#pragma once
// Finds a portable player file's runtime in a cache folder, or unpacks it there: into a
// private temporary folder first, every file checked (the archive's hash included) before it
// is renamed into place, so that two starts at once, a full disk or a damaged file never
// leave a runtime folder that is half there.

#include <sys/types.h>

#include <string>

#include "portable/runtimereader.h"

namespace recplay::portable {

struct RuntimeOutcome {
    enum Kind {
        Ready,     // folder holds the runtime; lockFd holds the lock on it
        Unusable,  // this cache folder cannot take it (read-only, full, ...): try the next
        Refused,   // the runtime folder exists but is not the user's alone
        Damaged,   // the player file's runtime is damaged: nothing may be run
    } kind = Unusable;
    std::string folder;
    int lockFd = -1;
    bool unpacked = false;  // the runtime was unpacked by this call
    std::string message;
};

// The runtime of the trailer in cacheFolder (made ready by PrepareCacheFolder).
RuntimeOutcome PrepareRuntime(const std::string& cacheFolder, ByteSource& file,
                              const RuntimeTrailer& trailer, uid_t uid);

// Writes the archive's entries under a folder open as folderFd: folders 0755, files 0644
// (0755 when executable), never over anything that is there already.
class FolderSink : public ArchiveSink {
public:
    explicit FolderSink(int folderFd) : folderFd_(folderFd) {}
    ~FolderSink() override;
    Result<void> Folder(const std::string& path) override;
    Result<void> BeginFile(const std::string& path, bool executable, uint64_t size) override;
    Result<void> FileData(std::span<const uint8_t> bytes) override;
    Result<void> EndFile() override;

private:
    int folderFd_;
    int fileFd_ = -1;
    std::string path_;
};

}  // namespace recplay::portable
