// The speed stage between the audio decoder and the wave output: at the recorded pace the
// chunks pass byte for byte; at another tempo the track comes out stretched to its length
// over the tempo, the stretcher's held-back start and its tail flushed at the end; a restart
// (a seek) drops what was held.

#include <gtest/gtest.h>

#include <cmath>

#include "audio/tempostretch.h"
#include "tests/audio/soundkit.h"

namespace recplay {
namespace {

// 16-bit mono at 8000 samples a second.
const WaveFormat kFormat = WaveFormat::Pcm(1, 8000, 16);

// A track of a tone cut into chunks of chunkBytes.
class ToneChunks : public ChunkSource {
public:
    ToneChunks(double seconds, size_t chunkBytes) : chunkBytes_(chunkBytes) {
        for (size_t i = 0; i < size_t(seconds * 8000); ++i) {
            const auto v = int16_t(10000 * std::sin(2 * M_PI * 300 * double(i) / 8000));
            pcm_.push_back(uint8_t(v & 0xff));
            pcm_.push_back(uint8_t((v >> 8) & 0xff));
        }
    }
    std::optional<std::vector<uint8_t>> DecodeNext() override {
        if (at_ >= pcm_.size()) return std::nullopt;
        const size_t n = std::min(chunkBytes_, pcm_.size() - at_);
        std::vector<uint8_t> chunk(pcm_.begin() + long(at_), pcm_.begin() + long(at_ + n));
        at_ += n;
        return chunk;
    }
    void Rewind() { at_ = 0; }
    std::vector<uint8_t> pcm_;

private:
    size_t chunkBytes_;
    size_t at_ = 0;
};

std::vector<uint8_t> DrainAll(ChunkSource& source) {
    std::vector<uint8_t> all;
    while (auto chunk = source.DecodeNext()) {
        EXPECT_FALSE(chunk->empty());
        all.insert(all.end(), chunk->begin(), chunk->end());
    }
    return all;
}

TEST(StretchedChunks, PassAtTheRecordedPaceAndStretchAtOtherTempos) {
    struct Case {
        double tempo;
        double seconds;  // expected length of the output
    };
    for (const Case& c :
         {Case{1.0, 4.0}, Case{2.0, 2.0}, Case{4.0, 1.0}, Case{0.5, 8.0}, Case{1.25, 3.2}}) {
        SCOPED_TRACE(c.tempo);
        ToneChunks track(4.0, 16000);
        StretchedChunks stretched(track);
        stretched.Restart(kFormat, c.tempo);
        const std::vector<uint8_t> out = DrainAll(stretched);
        if (c.tempo == 1.0) {
            EXPECT_EQ(out, track.pcm_) << "the recorded pace is not touched";
            continue;
        }
        EXPECT_EQ(out.size() % 2, 0u);
        EXPECT_NEAR(double(out.size()) / kFormat.nAvgBytesPerSec, c.seconds, 0.05 * c.seconds);
    }
}

TEST(StretchedChunks, ARestartDropsWhatTheStretcherHeld) {
    ToneChunks track(2.0, 4000);
    StretchedChunks stretched(track);
    stretched.Restart(kFormat, 2.0);
    ASSERT_TRUE(stretched.DecodeNext());
    ASSERT_TRUE(stretched.DecodeNext());
    // A seek to the start: the whole track again, nothing of before.
    track.Rewind();
    stretched.Restart(kFormat, 2.0);
    const std::vector<uint8_t> again = DrainAll(stretched);
    EXPECT_NEAR(double(again.size()) / kFormat.nAvgBytesPerSec, 1.0, 0.05);
    // An unknown format passes unchanged.
    track.Rewind();
    WaveFormat odd = kFormat;
    odd.wBitsPerSample = 24;
    stretched.Restart(odd, 2.0);
    EXPECT_EQ(DrainAll(stretched), track.pcm_);
}

}  // namespace
}  // namespace recplay
