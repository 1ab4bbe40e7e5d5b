#pragma once
// The output folder of `recpack frames`: frame pictures of an earlier export are never mixed
// with those of a new one.

#include <filesystem>
#include <ostream>
#include <string_view>
#include <vector>

namespace recplay {

// True for the names ExportFrames gives its pictures: "frame-" and at least six digits, ".png".
bool IsFramePictureName(std::string_view name);

// The frame pictures directly inside folder (none when it does not exist), sorted.
std::vector<std::filesystem::path> FramePicturesIn(const std::filesystem::path& folder);

// Readies folder for an export. A folder that holds frame pictures is refused unless force
// is set; then exactly those files are removed and everything else stays. A folder that does
// not exist yet is fine (the export makes it). False with the reason written to err.
bool PrepareFrameFolder(const std::filesystem::path& folder, bool force, std::ostream& err);

}  // namespace recplay
