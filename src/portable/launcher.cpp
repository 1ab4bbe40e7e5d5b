// The launcher of portable player files: a static program (no shared library of its own)
// that stands in front of the compressed runtime and the recordings. It finds the runtime by
// its trailer, unpacks it once into the user's cache folder (runtimeunpack) and runs recplay
// from there through the runtime's own dynamic loader and libraries, so that the player file
// starts whatever libraries, and whichever C library, the machine has. recplay is told which
// file holds the recordings (this one) and gets the command line as the player's keywords.

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "portable/cachefolder.h"
#include "portable/runtimeunpack.h"

namespace {

using namespace recplay::portable;

std::string ProgramName(const char* argv0) {
    const std::string path = argv0 && *argv0 ? argv0 : "recplay";
    return path.substr(path.rfind('/') + 1);
}

[[noreturn]] void Fail(const std::string& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
    std::exit(1);
}

// The player file's own path, as recplay is to open it.
std::string OwnPath(const std::string& program) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) Fail(program, "cannot find its own file (/proc/self/exe)");
    return std::string(buffer.data(), static_cast<size_t>(n));
}

[[noreturn]] void RunPlayer(const std::string& program, const std::string& folder, const std::string& playerFile,
                            int argc, char** argv) {
    const std::string loader = folder + "/" + std::string(kLoaderPath);
    const std::string libraries = folder + "/" + std::string(kLibraryFolder);
    const std::string player = folder + "/" + std::string(kPlayerPath);
    // The host's fonts through its fontconfig setup, with the runtime's font after them.
    if (!std::getenv("FONTCONFIG_FILE"))
        setenv("FONTCONFIG_FILE", (folder + "/" + std::string(kFontConfigPath)).c_str(), 1);
    std::vector<std::string> words = {loader, "--library-path", libraries, "--argv0", argv[0] ? argv[0] : program,
                                      player, std::string(kPortableStartOption), folder, playerFile};
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    execv(loader.c_str(), args.data());
    Fail(program, "cannot start the player from " + folder + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
    const std::string self = OwnPath(program);
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(program, "cannot read its own file: " + std::string(std::strerror(errno)));
    FileSource file(fd);
    const auto trailer = LocateRuntime(file);
    if (!trailer && trailer.error().structure == recplay::Structure::Signature)
        Fail(program, "this file holds no recording to play");
    if (!trailer) Fail(program, "this player file is damaged: " + trailer.error().Text());

    const uid_t uid = geteuid();
    std::string unusable;
    for (const std::string& cacheFolder : CacheFolderCandidates([](const char* n) { return std::getenv(n); }, uid)) {
        const PreparedFolder prepared = PrepareCacheFolder(cacheFolder, uid);
        if (prepared.kind == PreparedFolder::Refused)
            Fail(program, "refuses to run the player from " + prepared.message +
                              ": make it private to you (chmod 700, owned by you) or remove it");
        if (prepared.kind == PreparedFolder::Unusable) {
            unusable += "\n  " + prepared.message;
            continue;
        }
        const RuntimeOutcome outcome = PrepareRuntime(cacheFolder, file, *trailer, uid);
        switch (outcome.kind) {
            case RuntimeOutcome::Ready:
                close(fd);
                RunPlayer(program, outcome.folder, self, argc, argv);
            case RuntimeOutcome::Refused:
                Fail(program, "refuses to run the player from " + outcome.message +
                                  ": make it private to you (chmod 700, owned by you) or remove it");
            case RuntimeOutcome::Damaged:
                Fail(program, "this player file is damaged, nothing was run: " + outcome.message);
            case RuntimeOutcome::Unusable:
                unusable += "\n  " + outcome.message;
                break;
        }
    }
    Fail(program, "found no folder to unpack the player's runtime into:" + unusable);
}
