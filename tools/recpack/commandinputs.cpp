/*
 * Turns options that several recpack commands share into checked values: a lock from --password or
 * --key-number, a time from colon-separated fields, and the bytes of the program image a player
 * file starts with. ReadProgram is the path most commands take. It either reads the portable
 * image, or finds a player with FindPlayerProgram and loads it with ReadWholeFile, and it hands
 * back the path so that callers can refuse an output that would replace it. LockFromOptions checks
 * a lock before ProtectionOf copies it into a Protection.
 */
#include "tools/recpack/commandinputs.h"

#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "container/formatconstants.h"
#include "tools/recpack/portablecommand.h"

namespace recplay {

Protection ProtectionOf(const LockChoice& lock) {
    Protection p;
    p.mode = lock.mode;
    p.keyNumber = lock.keyNumber;
    // At most kMaxPasswordLength bytes are copied, so a longer password would be cut short rather
    // than overrun the fixed array.
    std::copy_n(lock.password.begin(),
                std::min<size_t>(lock.password.size(), format::kMaxPasswordLength),
                p.password.begin());
    return p;
}

bool LockFromOptions(const std::optional<std::string>& password,
                     const std::optional<int32_t>& keyNumber, LockChoice& lock, std::ostream& err) {
    // When neither option is given, lock is left as the caller made it (mode None by default) and
    // the result is true.
    if (password && keyNumber) {
        err << "give --password or --key-number, not both\n";
        return false;
    }
    if (password) {
        if (password->empty() ||
            password->size() > static_cast<size_t>(format::kMaxPasswordLength)) {
            err << "a password has 1 to " << format::kMaxPasswordLength << " characters (bytes)\n";
            return false;
        }
        lock.mode = ProtectionMode::Password;
        lock.password = *password;
    } else if (keyNumber) {
        // Only zero is refused; negative key numbers are accepted.
        if (*keyNumber == 0) {
            err << "the key number must not be 0\n";
            return false;
        }
        lock.mode = ProtectionMode::KeyNumber;
        lock.keyNumber = *keyNumber;
    }
    return true;
}

// Fields are folded in from the left, base 60: "1:02:03.5" gives (1*60+2)*60+3.5 = 3723.5. Only
// digits and dots are allowed, so a sign, and with it a negative time, never parses.
std::optional<double> ParseTime(const std::string& text) {
    double total = 0;
    size_t start = 0;
    int fields = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        const std::string field =
            text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        const bool last = colon == std::string::npos;
        if (field.empty() || field.find_first_not_of("0123456789.") != std::string::npos)
            return std::nullopt;
        if (!last && field.find('.') != std::string::npos)
            return std::nullopt;  // only seconds have a fraction
        double value = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
            return std::nullopt;
        // Only the first field may be 60 or more, so "90" and "90:00" pass but "1:60" fails.
        if (fields > 0 && value >= 60) return std::nullopt;  // minutes and seconds after a colon
        total = total * 60 + value;
        // A fourth field is refused here, even after it has parsed.
        if (++fields > 3) return std::nullopt;
        if (last) break;
        start = colon + 1;
    }
    return total;
}

std::optional<std::string> FindPlayerProgram(const std::optional<std::string>& given) {
    namespace fs = std::filesystem;
    if (given) return given;
    std::error_code ec;
    // When the link cannot be read, the search falls through to PATH alone.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Installed: /usr/bin/recpack beside /usr/bin/recplay; built: build/tools/recpack/recpack
        // under build/recplay.
        for (const fs::path& candidate :
             {self.parent_path() / "recplay", self.parent_path() / "../../recplay"})
            if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
    }
    if (const char* path = std::getenv("PATH")) {
        std::string folders = path;
        size_t start = 0;
        // Empty PATH entries, as in "a::b" or a trailing colon, are skipped rather than standing
        // for the current folder.
        while (start <= folders.size()) {
            const size_t colon = folders.find(':', start);
            const std::string folder = folders.substr(
                start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!folder.empty()) {
                const fs::path candidate = fs::path(folder) / "recplay";
                if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
            }
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    return std::nullopt;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Only bad() is checked, because reaching end of file is the normal way the read stops.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::optional<std::string> ReadProgram(bool portable, const std::optional<std::string>& player,
                                       std::vector<uint8_t>& program, std::ostream& err) {
    if (portable) return ReadPortableImage(program, err);
    const std::optional<std::string> path = FindPlayerProgram(player);
    if (!path) {
        err << "no recplay program found beside recpack or on PATH: give one with --player\n";
        return std::nullopt;
    }
    if (!ReadWholeFile(*path, program)) {
        err << *path << ": cannot be read\n";
        return std::nullopt;
    }
    return path;
}

}  // namespace recplay
