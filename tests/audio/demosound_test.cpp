/*
 * Builds demo recording options with sound and decodes their audio track through the default
 * manager's Layer III driver, comparing the result with the demo melody. The track is read as a
 * PCM format record at byte 0, the stored coded format at 18, a block count at 40, block start
 * offsets from 44, and the block data after them. Each block is decoded by a size query followed
 * by a conversion through one Layer3Codec stream.
 */
#include <gtest/gtest.h>

#include "audio/codecwrappers.h"
#include "avreference.h"
#include "platform/codecmanager.h"
#include "platform/stream.h"
#include "writer/demo.h"

namespace recplay {
namespace {

TEST(DemoSound, TheMelodyIsALayer3TrackThatDecodesToIt) {
    DemoOptions o;
    o.width = 160;
    o.height = 120;
    o.seconds = 4;
    // Without withSound the audio track stays empty.
    EXPECT_TRUE(MakeDemoRecordingOptions(o).audioTrack.empty()) << "no sound unless asked for";
    o.withSound = true;
    const RecordingOptions r = MakeDemoRecordingOptions(o);
    EXPECT_EQ(r.audioKind, 5);
    EXPECT_EQ(r.audioPlacement, AudioPlacement::BeforeFrames);

    const std::vector<uint8_t>& t = r.audioTrack;
    ASSERT_GT(t.size(), 52u);
    const WaveFormat pcm = WaveFormat::FromBytes(&t[0]);
    EXPECT_EQ(pcm, DemoMelodyFormat());
    // The int32 at byte 40 counts blocks, and each block has its start offset at 44 + 4i into the
    // data area.
    const int32_t blocks = LoadInt32(&t[40]);
    ASSERT_GE(blocks, 4) << "four seconds in blocks of at least a second";
    // Data begins after 52 bytes plus four per block, so 4 blocks put it at byte 68.
    const size_t dataStart = 52 + 4 * size_t(blocks);

    Layer3Codec de(DefaultCodecManager());
    const auto pcmRecord = pcm.ToBytes();
    std::vector<uint8_t> coded(de.MaxFormatBytes(), 0);
    // The coded record is rebuilt from the fields stored at byte 18 and copied into a zeroed
    // buffer of MaxFormatBytes.
    const auto stored = WaveFormat::FromBytes(&t[18]).ToBytes();
    std::copy(stored.begin(), stored.end(), coded.begin());
    coded[16] = 12;  // the Layer III record's extra bytes; the driver reads the fixed part
    de.SetFormats(pcmRecord.data(), coded.data());
    ASSERT_TRUE(de.OpenStream());
    std::vector<int16_t> decoded;
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t from = LoadInt32(&t[44 + 4 * i]);
        // A block ends where the next one starts, and the last one ends at the offset stored at 48
        // + 4 * blocks, which is byte 64 for 4 blocks.
        const int32_t to =
            i + 1 == blocks ? LoadInt32(&t[48 + 4 * blocks]) : LoadInt32(&t[48 + 4 * i]);
        const uint8_t* block = &t[dataStart + from];
        int32_t size = 0;
        // size goes in as 0 for the query and comes back as the bytes needed. It then serves as
        // both the room and the result of the conversion.
        ASSERT_TRUE(de.Convert(block, to - from, nullptr, size));
        std::vector<uint8_t> out(size);
        ASSERT_TRUE(de.Convert(block, to - from, out.data(), size));
        const auto s = test::Samples16(std::span(out).first(size));
        decoded.insert(decoded.end(), s.begin(), s.end());
    }
    const std::vector<int16_t> melody = test::Samples16(DemoMelody(4));
    EXPECT_GE(decoded.size(), melody.size());
    // Decoding may yield more samples than the melody, and the comparison allows a delay of up to
    // 3000 samples but needs a correlation above 0.9.
    EXPECT_GT(test::BestDelayedCorrelation(melody, decoded, 3000), 0.9);
    // Asking for 1000 seconds yields 60 seconds of 22050 samples a second at 2 bytes each, so the
    // melody is capped at a minute.
    EXPECT_EQ(DemoMelody(1000).size(), 60u * 22050 * 2) << "at most a minute";
}

}  // namespace
}  // namespace recplay
