/*
 * Builds portable player files by putting the portable program image in front of an existing
 * player file's recordings, and tells which program image a file carries. FindPortableImage looks
 * for the image relative to the running executable. ReadPortableImage loads it and checks that it
 * ends with a runtime trailer. RunPortable copies the input's recordings byte for byte behind it,
 * either through the catalog writer or by moving a single recording to its new offset.
 * PortableOptionProblem checks how the options are paired, and ProgramImageKind reads only the
 * trailer to classify a file.
 */
#include "tools/recpack/portablecommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "container/playerfile.h"
#include "platform/stream.h"
#include "portable/runtimereader.h"
#include "tools/recpack/arguments.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/progressline.h"
#include "video/recordingopen.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingcopy.h"

namespace recplay {

std::optional<std::string> FindPortableImage() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // /proc/self/exe links to the running program; when it cannot be read there is nothing to
    // place the relative candidates against, so no image is found.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    // Installed: /usr/bin/recpack and /usr/lib/recplay/recplay-portable; built:
    // build/tools/recpack/recpack and build/recplay-portable.
    for (const fs::path& candidate : {self.parent_path() / "../lib/recplay/recplay-portable",
                                      self.parent_path() / "../../recplay-portable"})
        if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal().string();
    // The installed location is tried before the build-tree one, so it wins when both exist;
    // lexically_normal removes the .. parts from the returned path.
    return std::nullopt;
}

std::optional<std::string> ReadPortableImage(std::vector<uint8_t>& program, std::ostream& err) {
    const auto path = FindPortableImage();
    if (!path) {
        err << "no portable program image (recplay-portable) found beside recpack\n";
        return std::nullopt;
    }
    if (!ReadWholeFile(*path, program)) {
        err << *path << ": cannot be read\n";
        return std::nullopt;
    }
    portable::MemorySource image(program);
    // The trailer must end exactly at program.size(), so a file that only carries the name is
    // refused before anything is written.
    if (auto trailer = portable::RuntimeTrailerEndingAt(image, program.size()); !trailer) {
        err << *path << ": not a portable program image: " << trailer.error().Text() << "\n";
        return std::nullopt;
    }
    // The bytes stay in program; the path is returned so the caller can keep the output from
    // landing on the image.
    return path;
}

std::optional<std::string> PortableOptionProblem(std::string_view subcommand, const ParsedArguments& a) {
    if (a.Has("--portable") && a.Has("--player"))
        return "--portable and --player cannot both be given: --portable puts the portable program in front";
    if (subcommand == "demo" && !a.Has("--portable") && !a.Has("--player"))
        return "give the program with --player PROGRAM, or --portable";
    return std::nullopt;
}

int RunPortable(const PortableCommand& c, std::ostream& err) {
    // Made first, so the reported time covers reading the image and the input as well as writing.
    const WrittenSummary summary(err, STDERR_FILENO);
    std::vector<uint8_t> program;
    const std::optional<std::string> image = ReadPortableImage(program, err);
    // Both the input and the image are read in full, so the output may be neither of them.
    if (!image || !OutputIsNotAnInput(c.output, {c.input, *image}, err)) return 1;
    FileStream file;
    if (!file.Open(c.input)) {
        err << c.input << ": cannot be opened\n";
        return 1;
    }
    auto layout = LocateRecordings(file);
    if (!layout) {
        err << c.input << ": " << layout.error().Text() << "\n";
        return 1;
    }
    // Nothing is decoded: the recordings keep their lock without its password.
    const Protection protection = MakeProtection(*layout, "");
    std::vector<CatalogRecording> recordings;
    for (const CatalogEntry& entry : layout->catalog) {
        auto opened = OpenRecording(file, entry, protection);
        std::vector<uint8_t> bytes;
        // OpenRecording only has to succeed here; the bytes are taken raw between entry.start and
        // entry.end, still locked, with the length widened to int64_t before subtracting.
        if (!opened || !file.Seek(entry.start) || !file.ReadBytes(int64_t{entry.end} - entry.start, bytes)) {
            err << c.input << ": " << (opened ? "a recording cannot be read" : opened.error().Text()) << "\n";
            return 1;
        }
        recordings.push_back({entry.title, std::move(bytes)});
    }
    std::vector<uint8_t> out;
    try {
        // Catalog mode 1 is rebuilt with the input's key number and password hash, so its lock is
        // unchanged; any other mode takes the first recording alone.
        if (layout->catalogMode == 1) {
            out = MakeCatalogPlayerFile(program, recordings, layout->catalogTrailer.keyNumber,
                                        layout->catalogTrailer.passwordHash);
        } else {
            std::vector<uint8_t>& bytes = recordings.front().bytes;
            // Offsets inside a recording are int32_t, so the image and the recording together must
            // stay below 2^31 bytes: a 50 MB image with a 2.1 GB recording (2.15 GB) is refused.
            if (program.size() + bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                throw std::length_error("the player file would be larger than 2 GiB");
            // The recording's own offsets are rewritten for its new start, which is the end of the
            // program image.
            if (auto moved = MoveRecordingBytes(bytes, static_cast<int32_t>(program.size())); !moved)
                throw std::length_error(moved.error().Text());
            // The image buffer becomes the output without a copy, and the recording is appended
            // behind it.
            out = std::move(program);
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    } catch (const std::exception& e) {
        err << "the portable player file cannot be made: " << e.what() << "\n";
        return 1;
    }
    if (!WriteFileWhole(c.output, out, OutputKind::Program, err)) return 1;
    summary.Report(c.output, static_cast<int64_t>(out.size()));
    return 0;
}

std::optional<std::string> ProgramImageKind(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of any child process; it is closed as soon as the trailer
    // has been looked for, before the result is read.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    portable::FileSource file(fd);
    const auto trailer = portable::LocateRuntime(file);
    close(fd);
    if (trailer)
        return "portable (starts on any x86-64 Linux: a runtime of " + std::to_string(trailer->compressedSize) +
               " bytes, " + std::to_string(trailer->entryCount) + " entries unpacked once into the cache folder)";
    // An Unsupported error in the runtime trailer is taken to mean an ordinary program image, any
    // other trailer error a damaged portable one, and errors in other structures give nothing.
    if (trailer.error().structure == Structure::RuntimeTrailer &&
        trailer.error().category == ErrorCategory::Unsupported)
        return std::string("ordinary (runs where recplay's libraries are installed)");
    if (trailer.error().structure == Structure::RuntimeTrailer)
        return "portable, damaged: " + trailer.error().Text();
    return std::nullopt;
}

}  // namespace recplay
