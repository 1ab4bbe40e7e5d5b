#include "media/pagesound.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/avhelpers.h"
#include "media/recordingsound.h"
#include "media/videooutput.h"

namespace recplay {

namespace {

// Opus bit rates: speech and the sounds of a desktop are clear at these.
constexpr int kMonoBitRate = 32000;
constexpr int kStereoBitRate = 48000;

// A file of its own in the temporary folder, removed when this goes away: the WebM writer
// goes back to the file's start to write its index, so it cannot write to memory.
class ScratchFile {
public:
    ScratchFile() {
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
        std::string pattern = (folder / "recpack-sound-XXXXXX.webm").string();
        const int fd = mkstemps(pattern.data(), 5);
        if (fd < 0) throw MediaError("no scratch file for the sound can be made in " + folder.string());
        close(fd);
        path_ = pattern;
    }
    ~ScratchFile() { std::filesystem::remove(path_); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

std::vector<uint8_t> EncodePageSound(SoundFeed& sound, int64_t lengthMs) {
    if (lengthMs <= 0) return {};
    ScratchFile scratch;
    {
        VideoOutputOptions o;
        o.path = scratch.Path();
        o.name = "the page's sound";
        o.container = "webm";
        o.audioCodec = "libopus";
        o.sampleRate = sound.SampleRate();
        o.channels = sound.Channels();
        o.audioBitRate = sound.Channels() > 1 ? kStereoBitRate : kMonoBitRate;
        VideoOutput output(o);
        sound.AddUntil(lengthMs, output);
        output.Finish();
    }
    std::ifstream in(scratch.Path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.eof() && in.fail()) throw MediaError("the coded sound cannot be read back");
    return bytes;
}

}  // namespace recplay
