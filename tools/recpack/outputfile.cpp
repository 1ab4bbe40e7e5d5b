#include "tools/recpack/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace recplay {

namespace {

// The folder part of path, "." for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

bool WriteFileWhole(const std::string& path, std::span<const uint8_t> bytes, mode_t mode,
                    std::ostream& err) {
    if (path.empty() || path.back() == '/') {
        err << "'" << path << "' is not a file name\n";
        return false;
    }
    const std::string folder = FolderOf(path);
    std::string temporary = folder + "/." + BaseNameOf(path) + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        err << path << ": cannot be written: " << std::strerror(errno) << "\n";
        return false;
    }
    temporary = name.data();

    const char* failedStep = nullptr;
    int reason = 0;
    const auto fail = [&](const char* step) {
        if (failedStep) return;
        failedStep = step;
        reason = errno;
    };
    if (!WriteAll(fd, bytes))
        fail("cannot be written");
    else if (fchmod(fd, mode) != 0)
        fail("cannot be given its mode");
    else if (fsync(fd) != 0)
        fail("cannot be flushed to disk");
    if (close(fd) != 0) fail("cannot be written");
    if (!failedStep && rename(temporary.c_str(), path.c_str()) != 0)
        fail("cannot replace the target");
    if (failedStep) {
        unlink(temporary.c_str());
        err << path << ": " << failedStep << ": " << std::strerror(reason) << "\n";
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

}  // namespace recplay
