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

// A new empty file beside path; its descriptor (or −1 with the reason written to err).
int CreateBeside(const std::string& path, std::string& temporary, std::ostream& err) {
    if (path.empty() || path.back() == '/') {
        err << "'" << path << "' is not a file name\n";
        return -1;
    }
    temporary = FolderOf(path) + "/." + BaseNameOf(path) + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        err << path << ": cannot be written: " << std::strerror(errno) << "\n";
        return -1;
    }
    temporary = name.data();
    return fd;
}

// Gives the open temporary file its mode, flushes and closes it and renames it over path;
// on failure removes it. false with the reason written to err.
bool FinishBeside(int fd, const std::string& temporary, const std::string& path, mode_t mode,
                  bool written, std::ostream& err) {
    const char* failedStep = nullptr;
    int reason = 0;
    const auto fail = [&](const char* step) {
        if (failedStep) return;
        failedStep = step;
        reason = errno;
    };
    if (!written)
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
    const int dirFd = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

}  // namespace

bool WriteFileWhole(const std::string& path, std::span<const uint8_t> bytes, mode_t mode,
                    std::ostream& err) {
    std::string temporary;
    const int fd = CreateBeside(path, temporary, err);
    if (fd < 0) return false;
    return FinishBeside(fd, temporary, path, mode, WriteAll(fd, bytes), err);
}

bool TemporaryOutput::Create(const std::string& path, std::ostream& err) {
    Discard();
    const int fd = CreateBeside(path, temporary_, err);
    if (fd < 0) return false;
    close(fd);
    path_ = path;
    return true;
}

bool TemporaryOutput::Commit(mode_t mode, std::ostream& err) {
    const int fd = open(temporary_.c_str(), O_RDWR | O_CLOEXEC);
    const bool done = fd >= 0 ? FinishBeside(fd, temporary_, path_, mode, true, err) : false;
    if (fd < 0) err << path_ << ": cannot be written: " << std::strerror(errno) << "\n";
    if (done) temporary_.clear();
    Discard();
    return done;
}

void TemporaryOutput::Discard() {
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace recplay
