// The build's maker of portable program images (not installed):
//
//   recplay-packruntime part LIST OUT LEVEL
//       writes the archive entries LIST names as one zstd frame at LEVEL (1 … 22) to OUT, and
//       OUT.count with the archive's bytes and entries. Each line of LIST is a folder to make
//       ("lib/") or a file: its path in the runtime, a tab, the file to copy (links followed;
//       executable when the file is); lines starting with '#' are left out.
//   recplay-packruntime image LAUNCHER OUT PART...
//       writes LAUNCHER, the parts and the runtime trailer to OUT (mode 0755), after reading
//       the whole runtime back with the launcher's own reader.
//
// The runtime is made of parts so that the large, rarely changing part (the libraries) is
// compressed again only when it changes, not each time the player program does.

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "portable/runtimereader.h"
#include "portable/runtimewriter.h"

namespace {

using namespace recplay::portable;

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes whole or not at all: a temporary file renamed over path.
bool WriteFile(const std::string& path, std::span<const uint8_t> bytes, mode_t mode) {
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    return chmod(temporary.c_str(), mode) == 0 && std::rename(temporary.c_str(), path.c_str()) == 0;
}

int MakePart(const std::string& listPath, const std::string& outPath, int level) {
    std::ifstream list(listPath);
    if (!list) {
        std::cerr << listPath << ": cannot be read\n";
        return 1;
    }
    ArchiveWriter archive;
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            const std::string folder = line.substr(0, line.size() - (line.back() == '/' ? 1 : 0));
            if (!IsPlainRelativePath(folder)) {
                std::cerr << listPath << ": not a plain relative folder: " << line << "\n";
                return 1;
            }
            archive.Folder(folder);
            continue;
        }
        const std::string path = line.substr(0, tab), source = line.substr(tab + 1);
        std::vector<uint8_t> bytes;
        struct stat st {};
        if (!IsPlainRelativePath(path) || stat(source.c_str(), &st) != 0 || !ReadFile(source, bytes)) {
            std::cerr << listPath << ": cannot take " << path << " from " << source << "\n";
            return 1;
        }
        archive.File(path, bytes, (st.st_mode & 0111) != 0);
    }
    const RuntimePart part = CompressPart(archive, level);
    const std::string count = std::to_string(part.archiveBytes) + " " + std::to_string(part.entries) + "\n";
    if (!WriteFile(outPath, part.compressed, 0644) ||
        !WriteFile(outPath + ".count", std::span(reinterpret_cast<const uint8_t*>(count.data()), count.size()),
                   0644)) {
        std::cerr << outPath << ": cannot be written\n";
        return 1;
    }
    return 0;
}

int MakeImage(const std::string& launcherPath, const std::string& outPath, const std::vector<std::string>& names) {
    std::vector<uint8_t> launcher;
    if (!ReadFile(launcherPath, launcher) || launcher.empty()) {
        std::cerr << launcherPath << ": cannot be read\n";
        return 1;
    }
    std::vector<RuntimePart> parts;
    for (const std::string& name : names) {
        RuntimePart part;
        std::vector<uint8_t> count;
        if (!ReadFile(name, part.compressed) || !ReadFile(name + ".count", count)) {
            std::cerr << name << ": cannot be read\n";
            return 1;
        }
        std::istringstream(std::string(count.begin(), count.end())) >> part.archiveBytes >> part.entries;
        parts.push_back(std::move(part));
    }
    const auto image = MakeProgramImage(launcher, parts);
    if (!image) {
        std::cerr << outPath << ": the runtime does not read back: " << image.error().Text() << "\n";
        return 1;
    }
    if (!WriteFile(outPath, *image, 0755)) {
        std::cerr << outPath << ": cannot be written\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "part") return MakePart(args[1], args[2], std::stoi(args[3]));
        if (args.size() >= 4 && args[0] == "image")
            return MakeImage(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    } catch (const std::exception& e) {
        std::cerr << "recplay-packruntime: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "usage: recplay-packruntime part LIST OUT LEVEL\n"
                 "       recplay-packruntime image LAUNCHER OUT PART...\n";
    return 2;
}
