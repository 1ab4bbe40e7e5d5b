#pragma once
// Small portable player files for the tests: a stand-in launcher, a runtime made with the
// project's writer and one stand-in recording whose trailer tells where it begins (all that
// the launcher's reader looks at), and a sink that keeps what the reader hands over.

#include <map>
#include <string>
#include <vector>

#include "container/formatconstants.h"
#include "portable/runtimereader.h"
#include "portable/runtimewriter.h"

namespace recplay::portable::test {

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The files of the test runtime: what a launcher needs to find, and a little more.
inline ArchiveWriter TestArchive() {
    ArchiveWriter archive;
    archive.Folder("lib");
    archive.Folder("bin");
    archive.File("lib/ld-linux-x86-64.so.2", Bytes("loader"), true);
    archive.File("lib/empty", {}, false);
    archive.Folder("lib/deeper");
    archive.File("lib/deeper/data", std::vector<uint8_t>(300000, 7), false);
    archive.File("bin/recplay", Bytes("player"), true);
    return archive;
}

// The program image of the test runtime, in two parts as the build makes it.
inline std::vector<uint8_t> TestImage() {
    ArchiveWriter player;
    player.File("etc-note", Bytes("second part"), false);
    auto image = MakeProgramImage(Bytes("#!launcher stand-in\n"), {CompressPart(TestArchive(), 3), CompressPart(player, 3)});
    return image ? *image : std::vector<uint8_t>();
}

// Appends a stand-in single recording: some bytes and a recording trailer whose origin offset
// is where they begin.
inline void AppendRecording(std::vector<uint8_t>& file) {
    const uint64_t origin = file.size();
    file.resize(file.size() + 300, 0x5A);
    std::vector<uint8_t> trailer(format::kRecordingTrailerSize, 0);
    PutLittleEndian(&trailer[28], origin, 4);
    std::copy(format::kRecordingSignature.begin(), format::kRecordingSignature.end(), trailer.begin() + 32);
    file.insert(file.end(), trailer.begin(), trailer.end());
}

inline std::vector<uint8_t> TestPlayerFile() {
    std::vector<uint8_t> file = TestImage();
    AppendRecording(file);
    return file;
}

// Keeps the entries as they come.
class MemorySink : public ArchiveSink {
public:
    struct File {
        std::vector<uint8_t> bytes;
        bool executable = false;
    };
    std::vector<std::string> folders;
    std::map<std::string, File> files;

    Result<void> Folder(const std::string& path) override {
        folders.push_back(path);
        return {};
    }
    Result<void> BeginFile(const std::string& path, bool executable, uint64_t) override {
        current_ = &files[path];
        current_->executable = executable;
        return {};
    }
    Result<void> FileData(std::span<const uint8_t> bytes) override {
        current_->bytes.insert(current_->bytes.end(), bytes.begin(), bytes.end());
        return {};
    }
    Result<void> EndFile() override { return {}; }

private:
    File* current_ = nullptr;
};

}  // namespace recplay::portable::test
