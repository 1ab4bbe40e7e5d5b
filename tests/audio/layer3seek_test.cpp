// A seek anywhere in a minute of Layer III sound, through the real codec, starts within one
// frame of the time asked for.

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audiotrack.h"
#include "audio/audiotrackdecoder.h"
#include "platform/codecmanager.h"
#include "tests/audio/audiofixtures.h"
#include "tests/audio/avreference.h"
#include "writer/demo.h"
#include "writer/layer3trackwriter.h"

namespace recplay {
namespace {

TEST(Layer3Seek, AnyTimeOfAMinuteStartsWithinOneFrame) {
    const WaveFormat format = DemoMelodyFormat();
    const auto track = WriteLayer3Track(format, DemoMelody(60));
    testing::PlacedTrack placed(track);
    AudioTrackDecoder decoder(DefaultCodecManager());
    ASSERT_TRUE(decoder.OpenTrack(placed.file.Path(), akMpegLayer3, placed.trackPos, placed.trackEnd));
    const std::vector<int16_t> whole = test::Samples16(testing::DecodeAll(decoder));
    ASSERT_GT(whole.size(), size_t(format.nSamplesPerSec) * 59);

    // Samples of one frame at this rate (MPEG-2 Layer III below 32000 Hz: 576).
    const int64_t frame = format.nSamplesPerSec < 32000 ? 576 : 1152;
    const int64_t window = 8192;
    for (int64_t t : {0, 1234, 10000, 17777, 30001, 45500, 58000}) {
        decoder.SetSeekMs(t);
        const auto chunk = decoder.DecodeNext();
        ASSERT_TRUE(chunk.has_value()) << t;
        const std::vector<int16_t> got = test::Samples16(*chunk);
        ASSERT_GE(int64_t(got.size()), window) << t;
        const int64_t at = MsToBytes(t, format) / 2;
        // The alignment at which the chunk's start matches the whole decode best.
        double best = -2;
        int64_t bestLag = 0;
        for (int64_t lag = -2 * frame; lag <= 2 * frame; ++lag) {
            if (at + lag < 0) continue;
            const std::vector<int16_t> head(got.begin() + frame, got.begin() + window);
            const std::vector<int16_t> there(whole.begin() + at + lag + frame,
                                             whole.begin() + std::min<int64_t>(at + lag + window, int64_t(whole.size())));
            const double c = test::Correlation(head, there);
            if (c > best) best = c, bestLag = lag;
        }
        EXPECT_LE(std::abs(bestLag), frame) << "seek to " << t << " ms";
        // The codec's state runs on from wherever it decoded last, so the first frames after
        // a seek lack their bit reservoir and differ a little; the rest is the same sound.
        EXPECT_GT(best, 0.9) << "seek to " << t << " ms";
    }
}

}  // namespace
}  // namespace recplay
