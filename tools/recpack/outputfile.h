#pragma once
// Writing an output file whole or not at all, with the mode a new file or the file it replaces
// should have, never over one of the command's inputs.

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recplay {

// The extension of the player files whose name recpack makes itself (when no -o is given);
// the desktop's MIME type for player files is matched by it.
inline constexpr std::string_view kPlayerFileExtension = ".recplay";

// The name of a player file made from `input` when the person gives none: input's file name
// with its extension (the part from its last dot, if any) replaced by suffix and ".recplay",
// in input's folder ("talk.mp4" -> "talk.recplay", "dir/course.recplay" with suffix "-2" ->
// "dir/course-2.recplay").
std::string PlayerFileNameFor(const std::string& input, const std::string& suffix = "");

// What an output holds: data, or a program (a player file), which is made executable.
enum class OutputKind { Data, Program };

// False, with the reason written to err, when output names an existing file that is one of the
// inputs (the same device and inode: the same name, another name of it, or a link to it);
// writing there would destroy the input. Inputs that do not exist are passed over. Every
// command that writes a file asks this before it starts its work.
bool OutputIsNotAnInput(const std::string& output, const std::vector<std::string>& inputs,
                        std::ostream& err);

// Writes bytes to a temporary file beside path (in the same folder), flushes it to disk and
// renames it over path. A new file gets the permissions of its kind (0666, or 0777 for a
// program) less the umask, as any new file; a file that is replaced keeps its permissions. On
// any failure the temporary file is removed and path is left as it was (absent, or its earlier
// content); false with the reason, which names path and never the temporary file, written
// to err.
bool WriteFileWhole(const std::string& path, std::span<const uint8_t> bytes, OutputKind kind,
                    std::ostream& err);

// For outputs that are written piece by piece, or by a library by name: an empty temporary
// file beside path (in the same folder, hidden, with a short name so that path may be as long
// as the folder allows), and the step that puts it in path's place once it is complete
// (flushed to disk, given its permissions as WriteFileWhole does, renamed over path) or
// removes it (Discard). Messages name path, never the temporary file.
class TemporaryOutput {
public:
    TemporaryOutput() = default;
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;
    ~TemporaryOutput() { Discard(); }

    // false with the reason written to err when no file can be made beside path, or path's
    // name is longer than its folder takes.
    bool Create(const std::string& path, OutputKind kind, std::ostream& err);
    // The temporary file's name, to write to.
    const std::string& Name() const { return temporary_; }
    bool Commit(std::ostream& err);
    void Discard();

private:
    std::string path_, temporary_;
};

}  // namespace recplay
