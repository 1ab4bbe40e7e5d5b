#include "tools/recpack/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/pathparts.h"

namespace recplay {

namespace {

// Temporary files are named ".rp-" and this many letters or digits.
constexpr int kRandomLetters = 6;
constexpr int kCreateAttempts = 100;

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

// ".rp-" and random letters and digits.
std::string TemporaryBaseName() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = ".rp-";
    for (int i = 0; i < kRandomLetters; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// A new empty file beside path whose permissions are those of a new file of its kind (the
// umask and a folder's default ACL applied by the system); its descriptor, or −1 with the
// reason written to err.
int CreateBeside(const std::string& path, OutputKind kind, std::string& temporary,
                 std::ostream& err) {
    const std::string name = NameOf(path);
    if (name.empty() || name == "." || name == "..") {
        err << "'" << path << "' is not a file name\n";
        return -1;
    }
    const std::string folder = FolderOf(path);
    // A name the folder cannot hold fails now, not at the rename after all the work.
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && name.size() > static_cast<size_t>(nameMax)) {
        err << path << ": cannot be written: " << std::strerror(ENAMETOOLONG) << "\n";
        return -1;
    }
    const mode_t mode = kind == OutputKind::Program ? 0777 : 0666;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        temporary = folder + "/" + TemporaryBaseName();
        const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    const int reason = errno;
    temporary.clear();
    err << path << ": cannot be written: " << std::strerror(reason) << "\n";
    return -1;
}

// Gives the open temporary file the permissions of the file it replaces (if any), flushes
// and closes it and renames it over path; on failure removes it. false with the reason
// written to err.
bool FinishBeside(int fd, const std::string& temporary, const std::string& path, bool written,
                  std::ostream& err) {
    const char* failedStep = nullptr;
    int reason = 0;
    const auto fail = [&](const char* step) {
        if (failedStep) return;
        failedStep = step;
        reason = errno;
    };
    struct stat target {};
    if (!written)
        fail("cannot be written");
    else if (stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
             fchmod(fd, target.st_mode & 0777) != 0)
        fail("cannot be given the permissions of the file it replaces");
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

std::string PlayerFileNameFor(const std::string& input, const std::string& suffix) {
    const size_t slash = input.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = input.rfind('.');
    // A dot that begins the name (".hidden") or lies in the folder part is no extension.
    const size_t stemEnd = dot != std::string::npos && dot > nameStart ? dot : input.size();
    return input.substr(0, stemEnd) + suffix + std::string(kPlayerFileExtension);
}

bool OutputIsNotAnInput(const std::string& output, const std::vector<std::string>& inputs,
                        std::ostream& err) {
    struct stat out {};
    if (stat(output.c_str(), &out) != 0) return true;
    for (const std::string& input : inputs) {
        struct stat in {};
        if (stat(input.c_str(), &in) != 0 || in.st_dev != out.st_dev || in.st_ino != out.st_ino)
            continue;
        err << output << ": this is the input " << input
            << " (the same file): writing there would destroy it; give the output another "
               "name\n";
        return false;
    }
    return true;
}

bool WriteFileWhole(const std::string& path, std::span<const uint8_t> bytes, OutputKind kind,
                    std::ostream& err) {
    std::string temporary;
    const int fd = CreateBeside(path, kind, temporary, err);
    if (fd < 0) return false;
    return FinishBeside(fd, temporary, path, WriteAll(fd, bytes), err);
}

bool TemporaryOutput::Create(const std::string& path, OutputKind kind, std::ostream& err) {
    Discard();
    const int fd = CreateBeside(path, kind, temporary_, err);
    if (fd < 0) return false;
    close(fd);
    path_ = path;
    return true;
}

bool TemporaryOutput::Commit(std::ostream& err) {
    const int fd = open(temporary_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        err << path_ << ": cannot be written: " << std::strerror(errno) << "\n";
        Discard();
        return false;
    }
    const bool done = FinishBeside(fd, temporary_, path_, true, err);
    if (done) temporary_.clear();
    Discard();
    return done;
}

void TemporaryOutput::Discard() {
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace recplay
