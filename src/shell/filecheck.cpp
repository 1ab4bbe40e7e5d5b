#include "filecheck.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <algorithm>
#include <optional>
#include <vector>
#include <sys/stat.h>

#include "container/formatconstants.h"
#include "container/programimage.h"
#include "shell/passwordprompt.h"
#include "shell/shellmessages.h"
#include "video/recordingopen.h"

namespace recplay {

namespace {

// How much of a program image is searched for the recording signature.
constexpr int64_t kMostImageSearched = int64_t{256} << 20;

// True when the bytes [0, end) hold the recording signature's text: a program that knows it
// is a player.
bool HoldsSignatureText(Stream& stream, int64_t end) {
    const std::string_view signature = format::kRecordingSignature;
    std::vector<uint8_t> block(1 << 20);
    const size_t overlap = signature.size() - 1;
    end = std::min({end, stream.Size(), kMostImageSearched});
    for (int64_t at = 0; at < end; at += static_cast<int64_t>(block.size() - overlap)) {
        const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(block.size()), end - at));
        if (!stream.Seek(at) || !stream.Read(block.data(), n)) return false;
        if (std::search(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n), signature.begin(),
                        signature.end()) != block.begin() + static_cast<std::ptrdiff_t>(n))
            return true;
        if (n < block.size()) break;
    }
    return false;
}

// A file without a signature at its end that is a player file cut short: a program shorter
// than its own image, or a player program followed by bytes that end without a signature.
bool LooksCut(Stream& stream) {
    const std::optional<int64_t> image = ElfImageEnd(stream);
    if (!image || *image == stream.Size()) return false;
    return *image > stream.Size() || HoldsSignatureText(stream, *image);
}

// A word as a shell takes it: quoted when it holds anything but plain characters. A word
// that starts with '-' gets "./" in front, so that the command does not read it as options.
std::string ShellWord(std::string word) {
    if (word.starts_with('-')) word = "./" + word;
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789._/+-,:@%=") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

QString ShownName(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string ShownPath(const std::string& path) { return ShownName(path).toStdString(); }

std::string CannotOpenText(const std::string& path, int error) {
    std::string why;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        why = "it is a folder";
    } else if (exists && S_ISFIFO(st.st_mode)) {
        why = "it is a pipe (FIFO), not a file";
    } else if (exists && !S_ISREG(st.st_mode)) {
        why = "it is a device or a socket, not a file";
    } else if (error == ENOENT || error == ENOTDIR) {
        why = "there is no such file";
    } else if (error == EACCES || error == EPERM) {
        why = "you are not allowed to read it";
    } else {
        why = std::strerror(error);
    }
    return ShownPath(path) + messages::kCannotBeOpened + why + ".";
}

std::string NotAPlayerFileText(const std::string& path) {
    const QFileInfo info(ShownName(path));
    const std::string base = info.completeBaseName().isEmpty() ? "recording" : info.completeBaseName().toStdString();
    return ShownPath(path) + messages::kNotAPlayerFile + ShellWord(ShownPath(path)) + " -o " +
           ShellWord(base + ".recplay");
}

std::string CutPlayerFileText(const std::string& path) { return ShownPath(path) + messages::kCutPlayerFile; }

FileCheck CheckPlayerFile(const std::string& path, bool ownRecordings, QWidget* promptOwner,
                          const char* refusedText) {
    FileCheck check;
    auto stream = std::make_unique<FileStream>();
    if (!stream->Open(path)) {
        const int error = errno;
        check.refusal = ownRecordings ? messages::kPlayerFileUnreadable : CannotOpenText(path, error);
        return check;
    }
    auto layout = LocateRecordings(*stream);
    if (!layout) {
        const Error& e = layout.error();
        if (e.category == ErrorCategory::InputOutput) {
            check.refusal = ownRecordings ? messages::kPlayerFileUnreadable
                                          : ShownPath(path) + messages::kCannotBeOpened + e.Text() + ".";
        } else if (ownRecordings) {
            check.refusal = messages::kNoRecording;
        } else if (e.structure == Structure::Signature) {
            check.refusal = LooksCut(*stream) ? CutPlayerFileText(path) : NotAPlayerFileText(path);
        } else {
            check.refusal = ShownPath(path) + messages::kDamagedPlayerFile + e.Text() + ".";
        }
        return check;
    }
    std::string password;
    if (layout->protectionMode == ProtectionMode::Password) {
        // A locked player file: nothing is shown before the password is given.
        PasswordPrompt prompt(promptOwner, layout->protectionValue, refusedText);
        prompt.exec();
        if (!prompt.accepted) return check;
        password = prompt.PasswordBytes();
    }
    const Protection protection = MakeProtection(*layout, password);
    std::optional<Error> refused;
    for (size_t k = 0; k < layout->catalog.size() && !check.first; ++k) {
        auto opened = OpenRecording(*stream, layout->catalog[k], protection);
        if (opened)
            check.first = CheckedRecording{static_cast<int>(k), std::move(*opened)};
        else if (!refused)
            refused = opened.error();
    }
    if (!check.first && refused) {
        check.refusal = ShownPath(path) + messages::kNoRecordingLoads + refused->Text() + ".";
        return check;
    }
    check.stream = std::move(stream);
    check.layout = std::move(*layout);
    check.protection = protection;
    return check;
}

}  // namespace recplay
