#pragma once
// The samples of a media file's first audio track, decoded with libavcodec and resampled
// with libswresample to 16-bit interleaved PCM, as they are needed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace recplay {

// Reads the first audio track of a file from a time on, as one or two channels at the
// track's rate when a Layer III track can have it, otherwise at 44100 Hz. The samples are
// placed by their count from the first decoded frame's time: a track that begins after the
// start time begins with silence, and a gap in the track's time stamps closes up. A change of
// channel layout, sample format or rate inside the track is converted like the rest. Throws
// MediaError when the track cannot be read or decoded.
class SoundInput {
public:
    // The first audio track of path from `from` seconds of the file on; nothing when the file
    // holds none. interrupted is asked while the file blocks: true stops the reading (the
    // reading fails with a MediaError).
    static std::unique_ptr<SoundInput> Open(const std::string& path, double from,
                                            std::function<bool()> interrupted = {});
    ~SoundInput();
    SoundInput(const SoundInput&) = delete;
    SoundInput& operator=(const SoundInput&) = delete;

    int SampleRate() const;
    int Channels() const;

    // Hands out the samples from the last one handed out up to sample frame `count` (counted
    // from the start time), in pieces of whole sample frames; fewer when the track ends first.
    using Sink = std::function<void(std::span<const int16_t> samples)>;
    void ReadTo(int64_t count, const Sink& sink);
    // The sample frames handed out so far.
    int64_t Delivered() const;

    // Whether the track holds sound at a time (seconds of the file) in [from, to): it decodes
    // ahead until it reaches `from` and keeps what it decodes for ReadTo.
    bool HasSoundBetween(double from, double to);

private:
    SoundInput();
    // Decodes until more samples from the start time on are at hand, or the track ends.
    void DecodeMore();
    // Opens the track again to decode it from the file's start.
    void Reopen();

    struct State;
    std::unique_ptr<State> s_;
};

// 16-bit interleaved PCM.
struct PcmSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<int16_t> samples;  // channels × frames
};

// The whole first audio track of path from `from` seconds to `to` seconds (to the end when to
// is absent) in memory, read as SoundInput reads it. Nothing when the file holds no audio
// track.
std::optional<PcmSound> ReadSound(const std::string& path, double from, std::optional<double> to);

}  // namespace recplay
