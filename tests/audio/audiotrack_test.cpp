// The wave format record, the wave header the writer makes, time-to-byte arithmetic and
// how long tracks of every kind play.

#include "audio/audiotrack.h"

#include <gtest/gtest.h>

#include "audio/audiofixtures.h"
#include "platform/stream.h"
#include "writer/audiotrackwriter.h"

namespace recplay {
namespace {

using testing::Pattern;

TEST(WaveFormat, ReadsAndWritesTheEighteenLittleEndianBytes) {
    const std::vector<uint8_t> bytes = {0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10,
                                        0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x0C, 0x80};
    const WaveFormat f = WaveFormat::FromBytes(bytes.data());
    EXPECT_EQ(f.wFormatTag, 1);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nSamplesPerSec, 44100u);
    EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(f.nBlockAlign, 4);
    EXPECT_EQ(f.wBitsPerSample, 16);
    EXPECT_EQ(f.cbSize, 0x800C);
    const auto back = f.ToBytes();
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), bytes);
    // A wave file's 16-byte format chunk carries no cbSize.
    EXPECT_EQ(WaveFormat::FromFormatChunk(bytes.data()).cbSize, 0);
    EXPECT_EQ(WaveFormat::Pcm(2, 44100, 16), WaveFormat::FromFormatChunk(bytes.data()));
}

TEST(WaveFileHeader, IsTheCanonicalFortyFourBytes) {
    const auto h = WaveFileHeader(WaveFormat::Pcm(1, 8000, 16), 1000);
    const std::vector<uint8_t> expected = {
        'R',  'I',  'F',  'F',  0x0C, 0x04, 0x00, 0x00, 'W', 'A', 'V', 'E',  // 1036 bytes follow
        'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00,  // a 16-byte format chunk
        0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00,  // PCM, mono, 8000
        0x80, 0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00,  // 16000 bytes/s, 2, 16
        'd',  'a',  't',  'a',  0xE8, 0x03, 0x00, 0x00,  // 1000 sample bytes
    };
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.end()), expected);
}

TEST(MsToBytes, ExactProductRoundedToEvenWholeFramesAndSaturatedPast64Bits) {
    struct Case {
        WaveFormat format;
        int64_t ms;
        int64_t bytes;
    } const cases[] = {
        {WaveFormat::Pcm(1, 8000, 16), 1015, 16240},
        {WaveFormat::Pcm(1, 11025, 8), 1, 10},  // 11.025: down to 11, then to even
        {WaveFormat::Pcm(1, 11025, 8), 1000, 11024},
        {WaveFormat::Pcm(2, 11025, 16), 20, 880},         // 882 would split a 4-byte frame
        {WaveFormat::Pcm(1, 8000, 16), 268436, 4294976},  // the product passes 32 bits
        {WaveFormat::Pcm(8, 384000, 16), 2147483647, 13194139527168},
        // 2^29 frames of 60000 ms at the highest byte rate: the product passes 64 bits, the
        // bytes do not.
        {WaveFormat::Pcm(8, 384000, 16), 32212254720000, 197912092999680000},
        // The first time whose product passed 64 bits at 16000 bytes per second.
        {WaveFormat::Pcm(1, 8000, 16), 576460752303424, 9223372036854784},
        // Bytes beyond 64 bits saturate, then round down to whole frames.
        {WaveFormat::Pcm(8, 384000, 16), INT64_MAX / 2, INT64_MAX - 15},
        {WaveFormat::Pcm(1, 8000, 16), INT64_MAX, INT64_MAX - 1},
        {WaveFormat::Pcm(1, 8000, 16), -1015, -16240},
        {WaveFormat::Pcm(1, 8000, 16), INT64_MIN, INT64_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(MsToBytes(c.ms, c.format), c.bytes) << c.ms;
}

TEST(AudioTrackDuration, WaveKindsAreExactAndCodedKindsFollowTheirData) {
    const WaveFormat mono16 = WaveFormat::Pcm(1, 8000, 16);
    const auto pcm = mono16.ToBytes();
    WaveFormat coded;
    coded.wFormatTag = kWaveFormatMpegLayer3;
    coded.nChannels = 1;
    coded.nSamplesPerSec = 8000;
    coded.nAvgBytesPerSec = 2000;
    const auto codedBytes = coded.ToBytes();
    std::vector<uint8_t> track(pcm.begin(), pcm.end());
    track.insert(track.end(), codedBytes.begin(), codedBytes.end());
    auto int32 = [&](int32_t v) {
        uint8_t b[4];
        StoreInt32(b, v);
        track.insert(track.end(), b, b + 4);
    };
    int32(1);  // frames per block
    int32(2);  // blocks
    int32(0);
    int32(1500);
    int32(0);
    int32(3000);  // block data: 3000 bytes at 2000 bytes/s
    track.resize(track.size() + 3000);
    std::vector<uint8_t> trueSpeech(pcm.begin(), pcm.end());
    coded.wFormatTag = kWaveFormatTrueSpeech;
    const auto tsBytes = coded.ToBytes();
    trueSpeech.insert(trueSpeech.end(), tsBytes.begin(), tsBytes.end());
    trueSpeech.resize(trueSpeech.size() + 4 + 3210);
    StoreInt32(&trueSpeech[36], 3210);  // 100 whole blocks and a part

    struct Case {
        const char* name;
        int32_t kind;
        std::vector<uint8_t> track;
        int64_t ms;
    } const cases[] = {
        {"wave", akWave, WriteWaveTrack(mono16, Pattern(0, 1200000)), 75000},
        {"packed wave", akPackedWave, WritePackedWaveTrack(mono16, Pattern(0, 250000)), 15625},
        {"packed wave of one block", akPackedWave, WritePackedWaveTrack(mono16, Pattern(0, 800)),
         50},
        {"Layer III", akMpegLayer3, track, 1500},
        {"TrueSpeech", akTrueSpeech, trueSpeech, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream file{std::span<const uint8_t>(c.track)};
        const auto layout = ReadAudioTrackLayout(file, c.kind, 0, file.Size());
        ASSERT_TRUE(layout.ok()) << layout.error();
        EXPECT_EQ(layout->outputFormat, mono16);
        EXPECT_EQ(AudioTrackDurationMs(file, *layout), std::optional<int64_t>(c.ms));
    }
}

}  // namespace
}  // namespace recplay
