#pragma once
// The parts of a file's path as typed, kept as bytes: its folder and its name.

#include <string>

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

}  // namespace recplay
