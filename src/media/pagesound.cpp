#include "media/pagesound.h"

#include <unistd.h>
#include <algorithm>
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

std::vector<uint8_t> EncodePageSound(RecordingSoundReader& sound, int64_t lengthMs) {
    const int channels = sound.Channels();
    const int64_t wanted = lengthMs * sound.SampleRate() / 1000 * channels;
    auto piece = sound.Next();
    if (!piece || piece->empty() || wanted <= 0) return {};
    ScratchFile scratch;
    {
        VideoOutputOptions o;
        o.path = scratch.Path();
        o.name = "the page's sound";
        o.container = "webm";
        o.audioCodec = "libopus";
        o.sampleRate = sound.SampleRate();
        o.channels = channels;
        o.audioBitRate = channels > 1 ? kStereoBitRate : kMonoBitRate;
        VideoOutput output(o);
        for (int64_t done = 0; piece && done < wanted; piece = sound.Next()) {
            const size_t n = size_t(std::min<int64_t>(wanted - done, int64_t(piece->size())));
            output.AddSound(std::span(*piece).first(n));
            done += int64_t(n);
        }
        output.Finish();
    }
    std::ifstream in(scratch.Path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.eof() && in.fail()) throw MediaError("the coded sound cannot be read back");
    return bytes;
}

}  // namespace recplay
