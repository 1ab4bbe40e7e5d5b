/*
 * Keeps a new frame export from mixing with the pictures of an earlier one. IsFramePictureName
 * recognises the names ExportFrames writes, and FramePicturesIn lists such files in one folder.
 * PrepareFrameFolder uses both to refuse or clear a folder before the export writes into it.
 */
#include "tools/recpack/framefolder.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace recplay {

namespace fs = std::filesystem;

bool IsFramePictureName(std::string_view name) {
    constexpr std::string_view kPrefix = "frame-", kSuffix = ".png";
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
    // The prefix ends in '-' and the suffix starts with '.', so any name matching both has at
    // least ten characters and this length cannot wrap; "frame-.png" leaves no digits and is
    // refused.
    const std::string_view digits =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    // The lambda takes unsigned char so isdigit never gets a negative value from a byte above 127.
    return digits.size() >= 6 && std::all_of(digits.begin(), digits.end(),
                                             [](unsigned char c) { return std::isdigit(c); });
}

std::vector<fs::path> FramePicturesIn(const fs::path& folder) {
    std::vector<fs::path> pictures;
    std::error_code ec;
    // An error ends the walk quietly and returns what was found so far; PrepareFrameFolder checks
    // beforehand that the folder can be listed.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Only files (or links) of that name: a folder so named is not ours to remove.
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (!fs::is_regular_file(status) && !fs::is_symlink(status)) continue;
        if (IsFramePictureName(it->path().filename().native())) pictures.push_back(it->path());
    }
    // Sorted so the list, and the order of removal, does not depend on the order the directory
    // returns.
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

bool PrepareFrameFolder(const fs::path& folder, bool force, std::ostream& err) {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // Tested before ec, so a missing folder is accepted whatever ec holds.
    if (status.type() == fs::file_type::not_found) return true;
    if (ec) {
        err << folder.native() << ": " << ec.message() << "\n";
        return false;
    }
    if (!fs::is_directory(status)) {
        err << folder.native() << ": not a folder\n";
        return false;
    }
    // Opening the folder here catches one that cannot be listed, which FramePicturesIn would
    // otherwise take as empty.
    fs::directory_iterator probe(folder, ec);
    if (ec) {
        err << folder.native() << ": " << ec.message() << "\n";
        return false;
    }
    const std::vector<fs::path> pictures = FramePicturesIn(folder);
    if (pictures.empty()) return true;
    if (!force) {
        err << folder.native() << " already holds " << pictures.size()
            << " frame pictures (frame-NNNNNN.png) of an earlier export; give --force to remove "
               "them first\n";
        return false;
    }
    for (const fs::path& picture : pictures) {
        // remove returns false with no error for a file already gone, which is passed over rather
        // than refused.
        if (!fs::remove(picture, ec) && ec) {
            err << picture.native() << ": cannot be removed: " << ec.message() << "\n";
            return false;
        }
    }
    return true;
}

}  // namespace recplay
