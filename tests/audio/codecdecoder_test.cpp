// The decoder over the two coded kinds, Layer III blocks (kind 5) and TrueSpeech (kind 6),
// with stand-in codec drivers registered in a codec manager of the test's own. The stand-in
// codecs decode each coded block to the piece of a known sample pattern that block covers,
// so every chunk can be checked byte for byte against where the seek arithmetic must land.
// Seeks far past the end are tried on tracks of all four kinds.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <span>
#include <mutex>
#include <thread>

#include "audio/audiofixtures.h"
#include "audio/audiomessages.h"
#include "audio/audiotrack.h"
#include "audio/audiotrackdecoder.h"
#include "platform/codecmanager.h"
#include "writer/audiotrackwriter.h"

namespace recplay {
namespace {

using testing::DecodeAll;
using testing::MessageRecorder;
using testing::Pattern;
using testing::PlacedTrack;

// Output of every coded track here: 16-bit mono at 8000 samples per second, 16 bytes per ms.
const WaveFormat kPcm = WaveFormat::Pcm(1, 8000, 16);

// A pattern piece of the decoded sound: where it starts and how long it is.
struct Piece {
    int64_t start = 0;
    int64_t bytes = 0;
};

// How a stand-in codec behaves and what it saw. Owned by the test; the drivers refer to it.
struct CodecScript {
    uint16_t tag = 0;
    std::vector<uint8_t> listedRecord;  // the record the driver lists at format index 0
    uint32_t supportFlags = kCodecSupportCodec;
    bool opens = true;
    bool streamOpens = true;
    int32_t codedBlockBytes = 16;
    // What coded block i decodes to.
    std::function<Piece(int32_t block)> piece;
    // The size answer for source blocks [first, first + count); by default what they decode to.
    std::function<uint32_t(int32_t first, int32_t count)> sizeAnswer;
    bool failSize = false;
    int failConverts = 0;  // the next this many conversions fail
    std::function<void()> duringConvert;

    // What it saw.
    std::vector<std::vector<uint8_t>> openedSources;     // source records of opened streams
    std::vector<std::pair<int32_t, int32_t>> converted;  // first block, block count

    uint32_t Exact(int32_t first, int32_t count) const {
        uint32_t total = 0;
        for (int32_t i = first; i < first + count; ++i)
            total += static_cast<uint32_t>(piece(i).bytes);
        return total;
    }
};

class ScriptedStream : public CodecStream {
public:
    explicit ScriptedStream(CodecScript& script) : s_(script) {}

    bool Size(const uint8_t* source, uint32_t sourceBytes, uint32_t& destinationBytes) override {
        if (s_.failSize) return false;
        const auto count = static_cast<int32_t>(sourceBytes / uint32_t(s_.codedBlockBytes));
        const int32_t first = source && count > 0 ? LoadInt32(source) : 0;
        destinationBytes = s_.sizeAnswer ? s_.sizeAnswer(first, count) : s_.Exact(first, count);
        return true;
    }

    bool Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                 uint32_t destinationBytes, uint32_t, uint32_t& sourceUsed,
                 uint32_t& destinationUsed) override {
        if (s_.duringConvert) s_.duringConvert();
        const auto count = static_cast<int32_t>(sourceBytes / uint32_t(s_.codedBlockBytes));
        s_.converted.emplace_back(count > 0 ? LoadInt32(source) : -1, count);
        if (s_.failConverts > 0) {
            --s_.failConverts;
            return false;
        }
        std::vector<uint8_t> out;
        for (int32_t b = 0; b < count; ++b) {
            const Piece p = s_.piece(LoadInt32(source + b * s_.codedBlockBytes));
            const auto bytes = Pattern(uint64_t(p.start), uint64_t(p.bytes));
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
        destinationUsed = std::min<uint32_t>(destinationBytes, uint32_t(out.size()));
        std::copy_n(out.begin(), destinationUsed, destination);
        sourceUsed = sourceBytes;
        return true;
    }

private:
    CodecScript& s_;
};

class ScriptedDriver : public CodecDriver {
public:
    explicit ScriptedDriver(CodecScript& script) : s_(script) {}

    CodecDriverDetails Details() const override { return {"scripted", s_.supportFlags, 1, true}; }
    bool Open() override { return s_.opens; }
    bool FormatTag(uint32_t tagIndex, CodecFormatTag& tag) const override {
        if (tagIndex != 0) return false;
        tag = {s_.tag, 1, uint32_t(s_.listedRecord.size())};
        return true;
    }
    bool Format(uint16_t tag, uint32_t index, std::vector<uint8_t>& record) const override {
        if (tag != s_.tag || index != 0) return false;
        record = s_.listedRecord;
        return true;
    }
    std::unique_ptr<CodecStream> OpenStream(std::span<const uint8_t> source,
                                            std::span<const uint8_t> destination) override {
        const bool decodes =
            source.size() >= 2 && FormatU16(source, 0) == s_.tag && FormatU16(destination, 0) == 1;
        const bool encodes = FormatU16(source, 0) == 1 && FormatU16(destination, 0) == s_.tag;
        if (!s_.streamOpens || (!decodes && !encodes)) return nullptr;
        if (decodes) s_.openedSources.emplace_back(source.begin(), source.end());
        return std::make_unique<ScriptedStream>(s_);
    }

private:
    CodecScript& s_;
};

std::vector<uint8_t> Bytes(const WaveFormat& f) {
    const auto b = f.ToBytes();
    return {b.begin(), b.end()};
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void AppendInt32(std::vector<uint8_t>& out, int32_t v) {
    uint8_t b[4];
    StoreInt32(b, v);
    out.insert(out.end(), b, b + 4);
}

// Coded bytes of blocks: each starts with its number, the rest is filler.
std::vector<uint8_t> CodedBlocks(int32_t count, int32_t blockBytes) {
    std::vector<uint8_t> data(size_t(count) * size_t(blockBytes), 0xC3);
    for (int32_t i = 0; i < count; ++i) StoreInt32(&data[size_t(i) * size_t(blockBytes)], i);
    return data;
}

// ---- Layer III --------------------------------------------------------------------------

// The stored coded format: 16000 bytes per second at 22050 samples per second.
WaveFormat Layer3Coded() {
    WaveFormat f;
    f.wFormatTag = kWaveFormatMpegLayer3;
    f.nChannels = 1;
    f.nSamplesPerSec = 22050;
    f.nAvgBytesPerSec = 16000;
    f.nBlockAlign = 1;
    return f;
}

std::vector<uint8_t> Layer3Track(int32_t framesPerBlock, int32_t blockCount,
                                 int32_t blockBytes = 16) {
    std::vector<uint8_t> t;
    Append(t, Bytes(kPcm));
    Append(t, Bytes(Layer3Coded()));
    AppendInt32(t, framesPerBlock);
    AppendInt32(t, blockCount);
    for (int32_t i = 0; i < blockCount; ++i) AppendInt32(t, i * blockBytes);
    AppendInt32(t, 0x7FFFFFF0);  // entry N: never used
    AppendInt32(t, blockCount * blockBytes);
    Append(t, CodedBlocks(blockCount, blockBytes));
    return t;
}

// A Layer III codec whose frames hold frameSamples samples: block 0 holds framesPerBlock
// frames of 16-bit mono, every later block one frame more.
CodecScript Layer3Script(int32_t framesPerBlock, int64_t frameSamples) {
    CodecScript s;
    s.tag = kWaveFormatMpegLayer3;
    s.listedRecord = Bytes(Layer3Coded());
    const int64_t first = framesPerBlock * frameSamples * 2;
    const int64_t later = (framesPerBlock + 1) * frameSamples * 2;
    s.piece = [=](int32_t b) {
        return b == 0 ? Piece{0, first} : Piece{first + (b - 1) * later, later};
    };
    return s;
}

// A decoder on a track of the given kind with the scripted codec as its only driver.
template <int32_t Kind>
struct ScriptedTrackFixture {
    ScriptedTrackFixture(CodecScript& script, const std::vector<uint8_t>& track)
        : placed(track), decoder(codecs) {
        codecs.Register(std::make_unique<ScriptedDriver>(script));
    }
    bool Open() { return decoder.OpenTrack(placed.file.Path(), Kind, placed.trackPos, placed.trackEnd); }

    PlacedTrack placed;
    CodecManager codecs;
    AudioTrackDecoder decoder;
};
using Layer3Fixture = ScriptedTrackFixture<akMpegLayer3>;

// A damaged track or a codec that fails: the track is refused with exactly these messages.
struct RefusedTrack {
    const char* name;
    std::vector<uint8_t> track;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::function<void(CodecScript&)> codec;
    std::vector<std::string> messages;  // ours, after the wrapper's own
    size_t wrapperMessages = 0;
};

template <class Fixture>
void ExpectRefused(std::span<const RefusedTrack> cases, const std::function<CodecScript()>& makeCodec) {
    for (const RefusedTrack& c : cases) {
        SCOPED_TRACE(c.name);
        auto track = c.track;
        c.damage(track);
        CodecScript codec = makeCodec();
        c.codec(codec);
        MessageRecorder shown;
        Fixture f(codec, track);
        EXPECT_FALSE(f.Open());
        EXPECT_FALSE(f.decoder.DecodeNext().has_value());
        ASSERT_EQ(shown.texts.size(), c.wrapperMessages + c.messages.size());
        for (size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_EQ(shown.texts[c.wrapperMessages + i], c.messages[i]);
    }
}

TEST(Layer3Tracks, DecodeToTheCodecPcmFromAnySeekTime) {
    // Four frames per block, 20 blocks. 576-sample frames: block 0 yields 4608 bytes, the
    // others 5760; 1152-sample frames: 9216 and 11520.
    struct Case {
        int64_t frameSamples;
        int64_t seekMs;
        int64_t expectedStart;
        std::pair<int32_t, int32_t> firstConversion;  // first block, blocks
    } const cases[] = {
        {576, 0, 0, {0, 1}},
        {576, 144, 2304, {0, 1}},      // skip of exactly half of block 0: one block
        {576, 145, 2320, {0, 2}},      // past half: block 0 with block 1
        {576, 288, 4608, {1, 1}},      // the start of block 1
        {576, 700, 11200, {2, 1}},     // 11200 − 4608 = 5760 + 832: block 2, skip 832
        {576, 1000, 16000, {2, 2}},    // 16000 − 4608 = 5760 + 5632: skip past half, two blocks
        {576, 7100, 113600, {19, 1}},  // deep into the last block: it alone
        {576, 7128, 114048, {-2, 0}},  // the end: nothing
        {1152, 0, 0, {0, 1}},
        {1152, 600, 9600, {1, 1}},    // 384 bytes into block 1
        {1152, 1000, 16000, {1, 2}},  // 6784 into block 1, more than half of block 0's 9216
        {1152, 14000, 224000, {19, 1}},
        {1152, 14256, 228096, {-2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frameSamples) + " samples, " + std::to_string(c.seekMs) +
                     " ms");
        CodecScript codec = Layer3Script(4, c.frameSamples);
        Layer3Fixture f(codec, Layer3Track(4, 20));
        ASSERT_TRUE(f.Open());
        EXPECT_EQ(f.decoder.OutputFormat(), kPcm);
        const int64_t total = codec.piece(19).start + codec.piece(19).bytes;
        codec.converted.clear();
        f.decoder.SetSeekMs(c.seekMs);
        const auto all = DecodeAll(f.decoder);
        EXPECT_EQ(all, Pattern(uint64_t(c.expectedStart),
                               uint64_t(std::max<int64_t>(total - c.expectedStart, 0))));
        if (c.firstConversion.second == 0) {
            EXPECT_TRUE(codec.converted.empty());
        } else {
            ASSERT_FALSE(codec.converted.empty());
            EXPECT_EQ(codec.converted.front(), c.firstConversion);
        }
    }
}

TEST(Layer3Tracks, TheSizeOfBlockZeroTellsTheFrameLength) {
    // F = 4 frames × 2 bytes × 576 = 4608. A size answer for block 0 of at least 1.5 F means
    // 1152-sample frames (block 0: 9216 bytes, later blocks 11520), below it 576 (4608, 5760).
    struct Case {
        uint32_t block0Answer;
        int64_t frameSamples;
        std::pair<int32_t, int32_t> conversion;  // first block, blocks
    } const cases[] = {
        // 24992 bytes: block 2 at 4256 with 1152-sample frames, block 4 at 3104 with 576.
        {6912, 1152, {2, 1}},
        {9216, 1152, {2, 1}},
        {6866, 576, {4, 2}},
        {4608, 576, {4, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block0Answer);
        CodecScript codec = Layer3Script(4, c.frameSamples);
        codec.sizeAnswer = [&](int32_t first, int32_t count) {
            return first == 0 && count == 1 ? c.block0Answer : codec.Exact(first, count);
        };
        Layer3Fixture f(codec, Layer3Track(4, 20));
        ASSERT_TRUE(f.Open());
        codec.converted.clear();
        f.decoder.SetSeekMs(1562);
        const auto chunk = f.decoder.DecodeNext();
        ASSERT_TRUE(chunk.has_value());
        ASSERT_EQ(codec.converted.size(), 1u);
        EXPECT_EQ(codec.converted[0], c.conversion);
        const auto [block, count] = c.conversion;
        const int64_t end =
            codec.piece(block + count - 1).start + codec.piece(block + count - 1).bytes;
        EXPECT_EQ(*chunk, Pattern(24992, uint64_t(end - 24992)));
    }
}

TEST(Layer3Tracks, AFailedConversionIsRetriedAtTheSameBlock) {
    CodecScript codec = Layer3Script(4, 576);
    Layer3Fixture f(codec, Layer3Track(4, 5));
    ASSERT_TRUE(f.Open());
    f.decoder.SetSeekMs(288);  // block 1
    codec.failConverts = 1;
    EXPECT_FALSE(f.decoder.DecodeNext().has_value());
    const auto chunk = f.decoder.DecodeNext();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(*chunk, Pattern(4608, 5760));
    // A skip the codec's output does not reach moves on to the next block.
    codec.piece = [](int32_t b) { return Piece{b * 100, 100}; };
    f.decoder.SetSeekMs(100);  // 1600 bytes into block 0, which now yields 100
    EXPECT_FALSE(f.decoder.DecodeNext().has_value());
    EXPECT_EQ(f.decoder.DecodeNext(), std::optional<AudioChunk>(Pattern(100, 100)));
}

TEST(Layer3Tracks, TheCodecIsGivenTheFullLayer3Format) {
    CodecScript codec = Layer3Script(4, 576);
    Layer3Fixture f(codec, Layer3Track(4, 3));
    ASSERT_TRUE(f.Open());
    ASSERT_EQ(codec.openedSources.size(), 1u);
    const std::vector<uint8_t> expected = {
        0x55, 0x00, 0x01, 0x00, 0x22, 0x56, 0x00, 0x00,  // tag, one channel, 22050
        0x80, 0x3E, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // 16000 bytes/s, align 1, 0 bits
        0x0C, 0x00,                                      // cbSize 12
        0x01, 0x00, 0x02, 0x00, 0x00, 0x00,              // MPEG id, padding off
        0xA1, 0x01, 0x01, 0x00, 0x00, 0x00,              // block size 417, one frame, no delay
    };
    EXPECT_EQ(codec.openedSources[0], expected);
}

TEST(Layer3Tracks, TracksThatCannotBeDecodedAreRefused) {
    const auto good = Layer3Track(4, 6);
    auto setInt32 = [](size_t at, int32_t v) {
        return [=](std::vector<uint8_t>& t) { StoreInt32(&t[at], v); };
    };
    auto keep = [](std::vector<uint8_t>&) {};
    auto noCodec = [](CodecScript& s) { s.tag = kWaveFormatTrueSpeech; };
    auto noCodecFlag = [](CodecScript& s) { s.supportFlags = kCodecSupportConverter; };
    auto noStream = [](CodecScript& s) { s.streamOpens = false; };
    auto noSize = [](CodecScript& s) { s.failSize = true; };
    auto asIs = [](CodecScript&) {};
    const RefusedTrack cases[] = {
        {"no blocks", Layer3Track(4, 0), keep, asIs, {}},
        {"negative block count", good, setInt32(40, -1), asIs, {}},
        {"more blocks than the track holds", good, setInt32(40, 1000), asIs, {}},
        {"no frames per block", good, setInt32(36, 0), asIs, {}},
        {"offsets not rising", good, setInt32(48, 0), asIs, {}},
        {"a negative first offset", good, setInt32(44, -16), asIs, {}},
        {"a block past the block data", good, setInt32(44 + 5 * 4, 96), asIs, {}},
        {"block data past the track", good, setInt32(44 + 7 * 4, 97), asIs, {}},
        {"an output format that cannot play", good, setInt32(8, 0), asIs, {}},
        {"no coded sample rate", good, setInt32(22, 0), asIs, {}},
        {"no Layer III codec", good, keep, noCodec, {messages::kNoLayer3Codec}},
        {"a Layer III driver that is no codec",
         good,
         keep,
         noCodecFlag,
         {messages::kNoLayer3Codec}},
        {"the stream does not open", good, keep, noStream, {messages::kLayer3StreamFailed}, 1},
        {"the size query fails", good, keep, noSize, {messages::kLayer3SizeFailed}, 1},
    };
    ExpectRefused<Layer3Fixture>(cases, [] { return Layer3Script(4, 576); });
}

// ---- TrueSpeech ---------------------------------------------------------------------------

WaveFormat TrueSpeechStored(uint16_t cbSize) {
    WaveFormat f;
    f.wFormatTag = kWaveFormatTrueSpeech;
    f.nChannels = 1;
    f.nSamplesPerSec = 8000;
    f.nAvgBytesPerSec = 1067;
    f.nBlockAlign = 32;
    f.wBitsPerSample = 1;
    f.cbSize = cbSize;
    return f;
}

std::vector<uint8_t> TrueSpeechTrack(int32_t blocks, uint16_t storedCbSize = 32,
                                     const WaveFormat& pcm = kPcm) {
    std::vector<uint8_t> t;
    Append(t, Bytes(pcm));
    Append(t, Bytes(TrueSpeechStored(storedCbSize)));
    AppendInt32(t, blocks * 32);
    Append(t, CodedBlocks(blocks, 32));
    return t;
}

// TrueSpeech: each 32-byte block decodes to 240 samples of 16 bits.
CodecScript TrueSpeechScript(int64_t blockPcmBytes = 480) {
    CodecScript s;
    s.tag = kWaveFormatTrueSpeech;
    s.codedBlockBytes = 32;
    // The codec's own record: a different rate and 32 codec-specific bytes 0x11 … 0x30.
    WaveFormat own = TrueSpeechStored(32);
    own.nAvgBytesPerSec = 999;
    s.listedRecord = Bytes(own);
    for (uint8_t i = 0; i < 32; ++i) s.listedRecord.push_back(uint8_t(0x11 + i));
    s.piece = [=](int32_t b) { return Piece{b * blockPcmBytes, blockPcmBytes}; };
    return s;
}

using TrueSpeechFixture = ScriptedTrackFixture<akTrueSpeech>;

TEST(TrueSpeechTracks, DecodeInThirtySecondChunksFromAnySeekTime) {
    // 2500 blocks: 75 seconds, 1200000 bytes of 16-bit output.
    struct Case {
        int64_t seekMs;
        int64_t expectedStart;
        int32_t firstBlock;
    } const cases[] = {
        {0, 0, 0},
        {29, 464, 0},  // 29 ms: 232 samples into block 0
        {30, 480, 1},
        {1015, 16240, 33},  // block 33, 25 ms in: 200 samples, 400 bytes
        {74999, 1199984, 2499},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seekMs);
        CodecScript codec = TrueSpeechScript();
        TrueSpeechFixture f(codec, TrueSpeechTrack(2500));
        ASSERT_TRUE(f.Open());
        EXPECT_EQ(f.decoder.OutputFormat(), kPcm);
        f.decoder.SetSeekMs(c.seekMs);
        std::vector<size_t> sizes;
        EXPECT_EQ(DecodeAll(f.decoder, &sizes),
                  Pattern(uint64_t(c.expectedStart), uint64_t(1200000 - c.expectedStart)));
        ASSERT_FALSE(codec.converted.empty());
        EXPECT_EQ(codec.converted[0].first, c.firstBlock);
        // At most 1000 blocks, 30 seconds, per chunk.
        for (const auto& [first, count] : codec.converted) EXPECT_LE(count, 1000);
        EXPECT_EQ(sizes.front(), size_t(std::min(2500 - c.firstBlock, 1000)) * 480 -
                                     size_t(c.expectedStart - c.firstBlock * 480));
    }
}

TEST(TrueSpeechTracks, SeekEdges) {
    CodecScript codec = TrueSpeechScript();
    TrueSpeechFixture f(codec, TrueSpeechTrack(100));  // 3 seconds
    ASSERT_TRUE(f.Open());
    // The first decode without a seek starts at 0; a negative seek then changes nothing.
    const auto first = f.decoder.DecodeNext();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, Pattern(0, 48000));
    f.decoder.SetSeekMs(-1);
    EXPECT_FALSE(f.decoder.DecodeNext().has_value());
    // Past the end, and into a block the codec yields too little of.
    f.decoder.SetSeekMs(3000);
    EXPECT_FALSE(f.decoder.DecodeNext().has_value());
    codec.piece = [](int32_t b) { return Piece{b * 480, b == 99 ? 300 : 480}; };
    f.decoder.SetSeekMs(2999);  // block 99, 464 bytes in
    EXPECT_FALSE(f.decoder.DecodeNext().has_value());
    f.decoder.SetSeekMs(2980);  // block 99, 160 bytes in
    EXPECT_EQ(f.decoder.DecodeNext(), std::optional<AudioChunk>(Pattern(99 * 480 + 160, 140)));
}

TEST(TrueSpeechTracks, EightBitOutputSkipsOneBytePerSample) {
    const WaveFormat pcm8 = WaveFormat::Pcm(1, 8000, 8);
    CodecScript codec = TrueSpeechScript(240);
    TrueSpeechFixture f(codec, TrueSpeechTrack(100, 32, pcm8));
    ASSERT_TRUE(f.Open());
    f.decoder.SetSeekMs(1015);  // block 33, 200 samples in
    EXPECT_EQ(DecodeAll(f.decoder), Pattern(33 * 240 + 200, 67 * 240 - 200));
}

TEST(TrueSpeechTracks, TheStoredFormatIsLaidOverTheCodecsOwn) {
    for (const uint16_t storedCbSize : {uint16_t{32}, uint16_t{10}}) {
        SCOPED_TRACE(storedCbSize);
        CodecScript codec = TrueSpeechScript();
        TrueSpeechFixture f(codec, TrueSpeechTrack(3, storedCbSize));
        ASSERT_TRUE(f.Open());
        ASSERT_EQ(codec.openedSources.size(), 1u);
        std::vector<uint8_t> expected = Bytes(TrueSpeechStored(storedCbSize));
        expected.insert(expected.end(), codec.listedRecord.begin() + 18,
                        codec.listedRecord.begin() + 18 + storedCbSize);
        EXPECT_EQ(codec.openedSources[0], expected);
    }
}

TEST(TrueSpeechTracks, TracksThatCannotBeDecodedAreRefused) {
    const auto good = TrueSpeechTrack(10);
    auto setInt32 = [](size_t at, int32_t v) {
        return [=](std::vector<uint8_t>& t) { StoreInt32(&t[at], v); };
    };
    auto keep = [](std::vector<uint8_t>&) {};
    auto asIs = [](CodecScript&) {};
    const RefusedTrack cases[] = {
        {"data past the track", good, setInt32(36, 321), asIs, {}},
        {"negative data length", good, setInt32(36, -1), asIs, {}},
        {"an output format that cannot play", good, setInt32(8, 0), asIs, {}},
        {"a stored format larger than the codec manager holds",
         TrueSpeechTrack(10, 300),
         keep,
         asIs,
         {}},
        {"no TrueSpeech codec",
         good,
         keep,
         [](CodecScript& s) { s.tag = kWaveFormatMpegLayer3; },
         {messages::kNoTrueSpeechCodec}},
        {"the driver does not open",
         good,
         keep,
         [](CodecScript& s) { s.opens = false; },
         {messages::kNoTrueSpeechCodec}},
        {"the streams do not open",
         good,
         keep,
         [](CodecScript& s) { s.streamOpens = false; },
         {messages::kTrueSpeechStreamFailed},
         1},
    };
    ExpectRefused<TrueSpeechFixture>(cases, [] { return TrueSpeechScript(); });
}

// ---- Seeks past the end, every kind --------------------------------------------------------

// A time at or past the end of a track ends it, however far past: even where the byte
// position once overflowed 64 bits, nothing before or after the track is read, the end stays
// the end until the next seek, and a seek back to 0 plays the whole track again.
TEST(DecoderSeeks, TimesPastTheEndEndEveryKindOfTrackHoweverFar) {
    // The highest byte rate played, 6144000 per second: 50 ms are 307200 bytes, four packed
    // blocks.
    const WaveFormat fastest = WaveFormat::Pcm(8, 384000, 16);
    const auto pcm = Pattern(41, 307200);
    struct Kind {
        const char* name;
        int32_t kind;
        std::vector<uint8_t> track;
        std::function<CodecScript()> codec;  // none for the wave kinds
        int64_t endMs;
        int64_t bytesPerSecond;  // of the decoded sound
        std::vector<uint8_t> whole;
    } const kinds[] = {
        {"wave", akWave, WriteWaveTrack(fastest, pcm), {}, 50, 6144000, pcm},
        {"packed wave", akPackedWave, WritePackedWaveTrack(fastest, pcm), {}, 50, 6144000, pcm},
        // 20 blocks: 4608 + 19 × 5760 bytes.
        {"Layer III", akMpegLayer3, Layer3Track(4, 20), [] { return Layer3Script(4, 576); }, 7128,
         16000, Pattern(0, 114048)},
        // 100 blocks of 30 ms.
        {"TrueSpeech", akTrueSpeech, TrueSpeechTrack(100), [] { return TrueSpeechScript(); }, 3000,
         16000, Pattern(0, 48000)},
    };
    for (const Kind& k : kinds) {
        const int64_t times[] = {
            k.endMs,
            k.endMs + 1,
            (int64_t{1} << 29) * 60000,        // 2^29 frames of 60000 ms
            INT64_MAX / k.bytesPerSecond + 1,  // the first time whose bytes passed 64 bits
            INT64_MAX / 2,
            INT64_MAX,
        };
        for (const int64_t ms : times) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(ms) + " ms");
            CodecScript codec = k.codec ? k.codec() : CodecScript{};
            PlacedTrack placed(k.track);
            CodecManager codecs;
            if (k.codec) codecs.Register(std::make_unique<ScriptedDriver>(codec));
            AudioTrackDecoder decoder(codecs);
            ASSERT_TRUE(
                decoder.OpenTrack(placed.file.Path(), k.kind, placed.trackPos, placed.trackEnd));
            codec.converted.clear();
            decoder.SetSeekMs(ms);
            EXPECT_FALSE(decoder.DecodeNext().has_value());
            EXPECT_FALSE(decoder.DecodeNext().has_value());
            EXPECT_TRUE(codec.converted.empty()) << "no coded block is past the end";
            decoder.SetSeekMs(0);
            EXPECT_EQ(DecodeAll(decoder), k.whole);
        }
    }
}

// ---- Threads -------------------------------------------------------------------------------

TEST(DecoderThreads, CloseTrackWaitsForTheDecodeUnderWay) {
    std::mutex m;
    std::condition_variable cv;
    bool converting = false;
    bool release = false;
    CodecScript codec = TrueSpeechScript();
    TrueSpeechFixture f(codec, TrueSpeechTrack(100));
    ASSERT_TRUE(f.Open());
    codec.duringConvert = [&] {
        std::unique_lock lock(m);
        converting = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    std::optional<AudioChunk> chunk;
    std::thread sound([&] { chunk = f.decoder.DecodeNext(); });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return converting; });
    }
    std::atomic<bool> closed{false};
    std::thread ui([&] {
        f.decoder.CloseTrack();
        closed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The codec is still converting: its stream must still be there.
    EXPECT_FALSE(closed.load());
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    sound.join();
    ui.join();
    EXPECT_TRUE(closed.load());
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(*chunk, Pattern(0, 48000));
    EXPECT_FALSE(f.decoder.DecodeNext().has_value());
}

}  // namespace
}  // namespace recplay
