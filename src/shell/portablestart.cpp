/*
 * Handles a start by a portable player file's launcher and the two runtime commands.
 * TakePortableStart removes the launcher option and its two paths from argv in place and returns
 * them as a PortableStart. RunRuntimeCommand sends --licenses to ListLicences, which reads the
 * licence index in that start's runtime folder, and --clean-cache to CleanCache, which removes
 * unused unpacked runtimes. Both write to the given streams and return an exit status.
 */
#include "shell/portablestart.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "portable/cachefolder.h"
#include "portable/runtimeformat.h"

namespace recplay {

namespace {

int ListLicences(const PortableStart& start, std::FILE* out, std::FILE* err) {
    if (!start.Active()) {
        std::fputs("recplay runs on the libraries installed on this system; each package's licence is in\n"
                   "/usr/share/doc/PACKAGE/copyright.\n",
                   out);
        return 0;
    }
    const std::string folder = start.runtimeFolder;
    std::ifstream index(folder + "/" + std::string(portable::kLicenceIndexPath));
    // A missing or unreadable index gives status 1.
    if (!index) {
        std::fprintf(err, "recplay: the runtime's licence index %s/%s cannot be read\n", folder.c_str(),
                     std::string(portable::kLicenceIndexPath).c_str());
        return 1;
    }
    std::fprintf(out,
                 "This portable player file runs on the libraries of its runtime, unpacked in\n"
                 "%s\n"
                 "Each stays a shared library under its own licence: put another build of the same library\n"
                 "in its place in %s/lib to use that one. Each file, its package and its copyright file:\n\n",
                 folder.c_str(), folder.c_str());
    std::string line;
    while (std::getline(index, line)) {
        std::istringstream fields(line);
        std::string file, package, licence;
        // Each line needs three whitespace-separated fields: file, package and licence, the
        // licence being printed under the runtime folder. Lines with fewer fields are skipped. A
        // licence of "-" marks a file of recplay itself, printed without a path.
        if (!(fields >> file >> package >> licence)) continue;
        if (licence == "-")
            std::fprintf(out, "%-40s %s (part of recplay)\n", file.c_str(), package.c_str());
        else
            std::fprintf(out, "%-40s %-28s %s/%s\n", file.c_str(), package.c_str(), folder.c_str(), licence.c_str());
    }
    return 0;
}

int CleanCache(std::FILE* out, std::FILE* err) {
    const uid_t uid = geteuid();
    // The effective user id goes both to the search for candidate folders and to the removal.
    // Environment lookups go through the callback.
    const auto candidates =
        portable::CacheFolderCandidates([](const char* name) { return std::getenv(name); }, uid);
    const portable::CleanReport report = portable::RemoveUnusedRuntimes(candidates, uid);
    for (const std::string& path : report.removed) std::fprintf(out, "removed %s\n", path.c_str());
    for (const std::string& path : report.inUse) std::fprintf(out, "kept %s (in use)\n", path.c_str());
    for (const std::string& problem : report.problems) std::fprintf(err, "recplay: %s\n", problem.c_str());
    // When nothing was removed, kept or reported, a single line says so.
    if (report.removed.empty() && report.inUse.empty() && report.problems.empty())
        std::fputs("no unpacked runtime to remove\n", out);
    // The status is 1 whenever any problem was reported, even if some runtimes were removed.
    return report.problems.empty() ? 0 : 1;
}

}  // namespace

PortableStart TakePortableStart(int& argc, char** argv) {
    PortableStart start;
    // The program name, the option and both paths are all needed. Otherwise an empty start is
    // returned and argv is left untouched.
    if (argc < 4 || argv[1] != portable::kPortableStartOption) return start;
    start.runtimeFolder = argv[2];
    start.playerFile = argv[3];
    // For example, argc 6, "prog --portable-start R F x y", becomes argc 3, "prog x y", with the
    // null pointer moved to argv[3].
    for (int i = 4; i <= argc; ++i) argv[i - 3] = argv[i];  // argv[argc] is the null pointer
    argc -= 3;
    return start;
}

std::optional<int> RunRuntimeCommand(const std::vector<std::string>& words, const PortableStart& start,
                                     std::FILE* out, std::FILE* err) {
    // Only a single word matches. "--licenses extra" returns nothing.
    if (words.size() != 1) return std::nullopt;
    if (words[0] == "--licenses") return ListLicences(start, out, err);
    if (words[0] == "--clean-cache") return CleanCache(out, err);
    return std::nullopt;
}

}  // namespace recplay
