#pragma once
// The parts of a file's path as typed, kept as bytes: its folder, its name and its
// extension.

#include <string>
#include <string_view>

namespace recplay {

// The folder part of path: "." for a bare name, "/" for a name in the root.
inline std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The name after the last '/'.
inline std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether path ends with extension (".mp4"), letters of either case, after at least one
// other character.
inline bool HasExtension(std::string_view path, std::string_view extension) {
    if (path.size() <= extension.size()) return false;
    const std::string_view end = path.substr(path.size() - extension.size());
    for (size_t i = 0; i < end.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(end[i]) != lower(extension[i])) return false;
    }
    return true;
}

}  // namespace recplay
