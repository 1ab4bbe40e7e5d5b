/*
 * Kind 6 (TrueSpeech) tracks are tested from writing to playback. A track holds a PCM format
 * record at byte 0, a coded format record at byte 18, a 32-bit data size at 36 and 32-byte blocks
 * from 40. The tests check the default codec manager's record for the format, and decoding through
 * a TrueSpeechCodec, matched sample for sample against a libavcodec reference decode, in one
 * conversion and in two. They also check that a foreign PCM format is refused with one message,
 * and that a manager whose driver finds no usable libavcodec leaves the track silent with one
 * message.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <cstddef>
#include <random>

#include "audio/audiomessages.h"
#include "audio/audiotrack.h"
#include "audio/codecwrappers.h"
#include "audio/audiotrackdecoder.h"
#include "avreference.h"
#include "container/waveformat.h"
#include "platform/avcodecloader.h"
#include "platform/codecmanager.h"
#include "platform/layer3driver.h"
#include "platform/messages.h"
#include "platform/stream.h"
#include "platform/truespeechdriver.h"
#include "tests/audio/audiofixtures.h"
#include "writer/truespeechtrackwriter.h"

namespace recplay {
namespace {

// Random bytes in whole 32-byte blocks, the block size the tests expect of the coded format
// record. The fixed seed makes each track the same on every run. No meaning in the bytes is
// needed, since the reference decoder is fed the very same blocks.
std::vector<uint8_t> ArbitraryBlocks(size_t blocks, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(blocks * 32);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// The stored records of a kind 6 track, its data's size and where the data begins.
struct Kind6Track {
    WaveFormat pcm, coded;
    int32_t dataBytes;
    std::span<const uint8_t> data;
};
// The returned span points into t, so t must outlive the result. TrackLayout checks the sizes:
// three blocks give 40 + 96 bytes, and dataBytes reads 96.
Kind6Track ReadKind6(const std::vector<uint8_t>& t) {
    return {WaveFormat::FromBytes(&t[0]), WaveFormat::FromBytes(&t[18]), LoadInt32(&t[36]),
            std::span(t).subspan(40)};
}

// A TrueSpeechCodec opened on the player's manager the way a kind 6 track is opened.
struct TrueSpeechSession {
    // FindDriver fills the zeroed buffer with the manager's record for index 0 and sets id. The
    // track's stored coded record is then copied over the start of that buffer, and the PCM record
    // into a second zeroed buffer of the same size. Both buffers are set before OpenStreams.
    // Because of &&, a failed FindDriver skips OpenStreams and leaves opened false.
    explicit TrueSpeechSession(const Kind6Track& track) : codec(DefaultCodecManager()) {
        std::vector<uint8_t> coded(codec.MaxFormatBytes(), 0);
        CodecDriverId id = 0;
        found = codec.FindDriver(kWaveFormatTrueSpeech, 0, coded.data(), codec.MaxFormatBytes(), id);
        const auto stored = track.coded.ToBytes();
        std::copy(stored.begin(), stored.end(), coded.begin());
        std::vector<uint8_t> pcm(codec.MaxFormatBytes(), 0);
        const auto pcmBytes = track.pcm.ToBytes();
        std::copy(pcmBytes.begin(), pcmBytes.end(), pcm.begin());
        codec.SetFormats(pcm.data(), coded.data());
        opened = found && codec.OpenStreams(id);
    }
    // Converting takes two calls. The first, with a null output, asks for the output size. The
    // second writes into a buffer of exactly that size and must report the same count, so an
    // estimate that is too large fails here. The bytes come back as 16-bit samples through
    // test::Samples16.
    std::vector<int16_t> Convert(std::span<const uint8_t> source) {
        int32_t size = 0;
        EXPECT_TRUE(
            codec.Convert(source.data(), static_cast<int32_t>(source.size()), nullptr, size));
        std::vector<uint8_t> out(size);
        int32_t bytes = size;
        EXPECT_TRUE(
            codec.Convert(source.data(), static_cast<int32_t>(source.size()), out.data(), bytes));
        EXPECT_EQ(bytes, size) << "the size query is exact";
        out.resize(bytes);
        return test::Samples16(out);
    }
    TrueSpeechCodec codec;
    // Whether FindDriver matched the TrueSpeech tag at index 0.
    bool found = false;
    // True only when found and OpenStreams succeeded.
    bool opened = false;
};

// The buffer is prefilled with 0xEE. Byte 50 still reading 0xEE shows that FindDriver wrote only
// the 18-byte record plus cbSize (32) bytes. Index 1 finds nothing, so exactly one record is
// listed.
TEST(TrueSpeech, ThePlayersManagerListsTheStandardRecordAtIndex0) {
    TrueSpeechCodec codec(DefaultCodecManager());
    std::vector<uint8_t> record(codec.MaxFormatBytes(), 0xEE);
    CodecDriverId id = 0;
    ASSERT_TRUE(
        codec.FindDriver(kWaveFormatTrueSpeech, 0, record.data(), codec.MaxFormatBytes(), id));
    EXPECT_EQ(id, 2u);
    const WaveFormat f = WaveFormat::FromBytes(record.data());
    EXPECT_EQ(f.wFormatTag, kWaveFormatTrueSpeech);
    EXPECT_EQ(f.nChannels, 1);
    EXPECT_EQ(f.nSamplesPerSec, 8000u);
    EXPECT_EQ(f.nAvgBytesPerSec, 1067u);
    EXPECT_EQ(f.nBlockAlign, 32);
    EXPECT_EQ(f.wBitsPerSample, 1);
    ASSERT_EQ(f.cbSize, 32);
    // The 32 extra bytes after the 18-byte record are two 16-bit fields followed by 28 zero bytes:
    // 2 + 2 + 28 = 32.
    EXPECT_EQ(LoadInt16(&record[18]), 1) << "revision";
    EXPECT_EQ(LoadInt16(&record[20]), 240) << "samples per block";
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 22, record.begin() + 50),
              std::vector<uint8_t>(28, 0));
    EXPECT_EQ(record[50], 0xEE);
    EXPECT_FALSE(
        codec.FindDriver(kWaveFormatTrueSpeech, 1, record.data(), codec.MaxFormatBytes(), id));

    // A Layer3Codec on the same manager reports a codec for both the Layer III tag and the
    // TrueSpeech tag, but not for 0x0031.
    Layer3Codec de(DefaultCodecManager());
    EXPECT_TRUE(de.HasCodecFor(kWaveFormatMpegLayer3));
    EXPECT_TRUE(de.HasCodecFor(kWaveFormatTrueSpeech));
    EXPECT_FALSE(de.HasCodecFor(0x0031));
}

TEST(TrueSpeech, TrackLayout) {
    // Three blocks make 96 data bytes. A 33-byte input, not a whole number of blocks, must throw
    // std::invalid_argument.
    const auto blocks = ArbitraryBlocks(3, 1);
    const auto t = WriteTrueSpeechTrack(blocks);
    ASSERT_EQ(t.size(), 40u + 96);
    const Kind6Track k = ReadKind6(t);
    EXPECT_EQ(k.pcm, WaveFormat::Pcm(1, 8000, 16));
    EXPECT_EQ(k.coded.wFormatTag, kWaveFormatTrueSpeech);
    EXPECT_EQ(k.coded.cbSize, 32);
    EXPECT_EQ(k.coded.nBlockAlign, 32);
    EXPECT_EQ(k.dataBytes, 96);
    EXPECT_TRUE(std::equal(blocks.begin(), blocks.end(), k.data.begin()));
    EXPECT_THROW(WriteTrueSpeechTrack(std::span(blocks).first(33)), std::invalid_argument);
}

TEST(TrueSpeech, NBlocksGiveNTimes240SamplesOfTheReferenceDecode) {
    // 1700 blocks: more than one 50000-byte piece, and more than one chunk of 1000 blocks.
    const size_t n = 1700;
    const auto track = WriteTrueSpeechTrack(ArbitraryBlocks(n, 7));
    const Kind6Track k = ReadKind6(track);

    std::vector<std::span<const uint8_t>> packets;
    for (size_t i = 0; i < n; ++i) packets.push_back(k.data.subspan(i * 32, 32));
    // The reference gives floats, 240 per block. For 1700 blocks that is 408000 samples.
    const std::vector<float> reference = test::ReferenceDecode("truespeech", 1, 8000, packets);
    ASSERT_EQ(reference.size(), n * 240);
    std::vector<int16_t> expected;
    for (const float v : reference)
        expected.push_back(static_cast<int16_t>(std::lround(v * 32768.0f)));
    EXPECT_GT(
        std::count_if(expected.begin(), expected.end(), [](int16_t v) { return std::abs(v) > 64; }),
        std::ptrdiff_t(n * 120))
        << "the blocks decode to sound, not to silence";

    std::vector<std::string> shown;
    // Messages shown while decoding are collected into shown, and the previous handler is restored
    // afterwards. shown must end empty, so a decode that works raises no message.
    const MessageHandler previous =
        SetMessageHandler([&](const std::string& t) { shown.push_back(t); });
    TrueSpeechSession whole(k);
    ASSERT_TRUE(whole.found);
    ASSERT_TRUE(whole.opened) << "no encoder is needed to decode";
    EXPECT_EQ(whole.Convert(k.data), expected) << "all blocks in one conversion";

    // A fresh decoder starts the second chunk differently: the comparison below sees state.
    const std::vector<float> fresh = test::ReferenceDecode(
        "truespeech", 1, 8000,
        std::vector<std::span<const uint8_t>>(packets.begin() + 1000, packets.end()));
    // The 700 remaining blocks give 168000 samples. Their first 240 differ from the reference's
    // samples at block 1000. A codec that reset its state on each Convert would therefore fail the
    // chunked comparison below.
    ASSERT_EQ(fresh.size(), 700u * 240);
    EXPECT_FALSE(std::equal(fresh.begin(), fresh.begin() + 240, reference.begin() + 1000 * 240));

    TrueSpeechSession chunks(k);
    ASSERT_TRUE(chunks.opened);
    // The first conversion takes 1000 × 32 = 32000 bytes, and the second takes the other 700
    // blocks on the same open codec.
    std::vector<int16_t> decoded = chunks.Convert(k.data.first(1000 * 32));
    const std::vector<int16_t> rest = chunks.Convert(k.data.subspan(1000 * 32));
    decoded.insert(decoded.end(), rest.begin(), rest.end());
    EXPECT_EQ(decoded, expected) << "chunk by chunk, the codec's state carried over";
    SetMessageHandler(previous);
    EXPECT_TRUE(shown.empty());
}

// Only the PCM record is replaced, by 2-channel 44100 Hz. FindDriver still matches, but
// OpenStreams fails and shows exactly kTrueSpeechDecodeStream. The handler is restored before any
// expectation runs.
TEST(TrueSpeech, AnotherPcmFormatDoesNotOpen) {
    const auto track = WriteTrueSpeechTrack(ArbitraryBlocks(2, 3));
    Kind6Track k = ReadKind6(track);
    k.pcm = WaveFormat::Pcm(2, 44100, 16);
    std::vector<std::string> shown;
    const MessageHandler previous =
        SetMessageHandler([&](const std::string& t) { shown.push_back(t); });
    TrueSpeechSession codec(k);
    SetMessageHandler(previous);
    EXPECT_TRUE(codec.found);
    EXPECT_FALSE(codec.opened);
    EXPECT_EQ(shown, std::vector<std::string>{codecmessages::kTrueSpeechDecodeStream});
}

// The player reads a decoded frame of a libavcodec it loads through its own copy of the leading
// fields of AVFrame; here it is held against the real one of the libavcodec built with.
static_assert(offsetof(AvFrameHead, data) == offsetof(AVFrame, data));
static_assert(sizeof(AvFrameHead::data) == sizeof(AVFrame::data));
static_assert(offsetof(AvFrameHead, linesize) == offsetof(AVFrame, linesize));
static_assert(sizeof(AvFrameHead::linesize) == sizeof(AVFrame::linesize));
static_assert(offsetof(AvFrameHead, extended_data) == offsetof(AVFrame, extended_data));
static_assert(offsetof(AvFrameHead, width) == offsetof(AVFrame, width));
static_assert(offsetof(AvFrameHead, height) == offsetof(AVFrame, height));
static_assert(offsetof(AvFrameHead, nb_samples) == offsetof(AVFrame, nb_samples));
static_assert(offsetof(AvFrameHead, format) == offsetof(AVFrame, format));
// The sample-format constants must also equal libavutil's values. A mismatch stops the build
// instead of failing a test at run time.
static_assert(kAvSampleS16 == AV_SAMPLE_FMT_S16 && kAvSampleS16Planar == AV_SAMPLE_FMT_S16P);

// The expected bytes come from the default manager, which decodes 40 blocks × 240 samples × 2
// bytes = 19200 bytes. Each case then builds its own manager, with a TrueSpeechDriver given a
// different list of library names.
TEST(TrueSpeech, WithoutLibavcodecTheTrackStaysSilentAndTheViewerIsToldWhy) {
    const auto track = WriteTrueSpeechTrack(ArbitraryBlocks(40, 11));
    testing::PlacedTrack placed(track);
    // What the player's own manager decodes.
    AudioTrackDecoder reference(DefaultCodecManager());
    ASSERT_TRUE(
        reference.OpenTrack(placed.file.Path(), akTrueSpeech, placed.trackPos, placed.trackEnd));
    const std::vector<uint8_t> expected = testing::DecodeAll(reference);
    ASSERT_EQ(expected.size(), 40u * 240 * 2);

    // A missing name comes first, then the known names. The driver has to move past a failed load
    // to the next name for this case to play.
    std::vector<const char*> missingThenKnown = {"librecplay-no-such-library.so.1"};
    missingThenKnown.insert(missingThenKnown.end(), std::begin(kAvCodecLibraryNames),
                            std::end(kAvCodecLibraryNames));
    struct Case {
        const char* what;
        std::vector<const char*> libraries;
        bool plays;
    };
    const Case cases[] = {
        {"no library of these names", {"librecplay-no-such-library.so.1"}, false},
        {"a library that is not libavcodec", {"libmpg123.so.0"}, false},
        {"the installed libavcodec after a name that is missing", missingThenKnown, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case gets a fresh manager with a Layer3Driver registered next to the TrueSpeech
        // driver. On failure the test can then check that Layer III lookup is unaffected.
        CodecManager manager;
        manager.Register(std::make_unique<Layer3Driver>());
        manager.Register(std::make_unique<TrueSpeechDriver>(k.libraries));
        AudioTrackDecoder decoder(manager);
        testing::MessageRecorder shown;
        // OpenTrack returns plays. On success no message is shown and the bytes equal the
        // reference. On failure only kNoTrueSpeechCodec is shown and DecodeNext yields nothing.
        EXPECT_EQ(
            decoder.OpenTrack(placed.file.Path(), akTrueSpeech, placed.trackPos, placed.trackEnd),
            k.plays);
        if (k.plays) {
            EXPECT_TRUE(shown.texts.empty());
            EXPECT_EQ(testing::DecodeAll(decoder), expected);
        } else {
            EXPECT_EQ(shown.texts, std::vector<std::string>{messages::kNoTrueSpeechCodec});
            EXPECT_FALSE(decoder.DecodeNext().has_value()) << "the recording plays silently";
            // The Layer III driver beside it is untouched.
            Layer3Codec layer3(manager);
            EXPECT_TRUE(layer3.HasCodecFor(kWaveFormatMpegLayer3));
        }
    }
    // Even with the real library names, asking for a decoder name that does not exist returns
    // null.
    EXPECT_EQ(LoadAvCodec(kAvCodecLibraryNames, "no-such-decoder"), nullptr);
}

}  // namespace
}  // namespace recplay
