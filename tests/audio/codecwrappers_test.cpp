/*
 * Tests the TrueSpeechCodec and Layer3Codec wrappers against fake drivers registered in a fresh
 * CodecManager, capturing the messages they show by swapping the message handler. FindDriver and
 * HasCodecFor are checked case by case for which drivers they open, skip or stop at. OpenStreams
 * is checked for which streams it opens and the message each failure shows. The conversion tests
 * check that TrueSpeechCodec feeds its source in 50000-byte pieces to one continuous stream, and
 * that Layer3Codec carries its stream's state across separate calls. The Open helper structs call
 * SetFormats and open the streams in their constructors.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "audio/codecwrappers.h"
#include "fakecodecs.h"
#include "platform/codecmanager.h"
#include "platform/messages.h"

namespace recplay {
namespace {

using test::AddFake;
using test::FakeDecode;
using test::FakeRecord;
using test::FakeScript;
using test::kFakeTag;
using test::PcmRecord;

// Records the messages shown while it lives.
class MessageCapture {
public:
    // SetMessageHandler returns the handler it replaces, and the destructor puts that handler
    // back, so the capture ends with its scope.
    MessageCapture() {
        previous_ = SetMessageHandler([this](const std::string& text) { texts.push_back(text); });
    }
    ~MessageCapture() { SetMessageHandler(previous_); }
    std::vector<std::string> texts;

private:
    MessageHandler previous_;
};

std::vector<uint8_t> Counting(size_t n) {
    std::vector<uint8_t> v(n);
    // Bytes step by 7 and shift by one more after every 251 bytes. For example, v[1] is 7 and
    // v[251] is (1757 + 1) mod 256 = 222.
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return v;
}

// ---- FindDriver

struct FindCase {
    const char* name;
    std::vector<FakeScript> drivers;
    std::vector<bool> enabled;  // empty: all enabled
    uint16_t index;
    bool found;
    // The id FindDriver must report, which is 0 when nothing is found.
    CodecDriverId driverId;
    uint8_t recordFill;  // the extra bytes of the record the result holds; 0xEE: untouched
};

// Each listing offers a 0x0031 record before kFakeTag, so the search must look past other tags.
// The given records become kFakeTag's format indexes 0, 1 and so on.
FakeScript Listing(std::vector<std::vector<uint8_t>> records, uint32_t flags = kCodecSupportCodec) {
    FakeScript s;
    s.tags = {{0x0031, {FakeRecord(0x0031, 2)}}, {kFakeTag, std::move(records)}};
    s.supportFlags = flags;
    return s;
}
// Lists kFakeTag but refuses Open, so its 0x99 record must never show up in a result.
FakeScript Unopenable() {
    FakeScript s = Listing({FakeRecord(kFakeTag, 32, 0x99)});
    s.refuseOpen = true;
    return s;
}

TEST(TrueSpeechCodecFindDriver, ExaminesEveryDriverAndTheLastMatchWins) {
    const auto a = FakeRecord(kFakeTag, 32, 0xA1), b = FakeRecord(kFakeTag, 32, 0xB2),
               c = FakeRecord(kFakeTag, 28, 0xC3), big = FakeRecord(kFakeTag, 40, 0xD4);
    // FindDriver examines every enabled driver, with or without the codec flag, and the last one
    // listing the index sets the id. The first driver that fails to open ends the search with
    // nothing found, unless an earlier driver matched. A record too big for the buffer still sets
    // the id but is not copied, which leaves the buffer, or an earlier copy, as it was.
    const std::vector<FindCase> cases = {
        {"one driver", {Listing({a})}, {}, 0, true, 1, 0xA1},
        {"two list the tag: the later wins", {Listing({a}), Listing({b})}, {}, 0, true, 2, 0xB2},
        {"a later driver without it changes nothing",
         {Listing({a}), Listing({})},
         {},
         0,
         true,
         1,
         0xA1},
        {"format index 1", {Listing({a, c}), Listing({b})}, {}, 1, true, 1, 0xC3},
        {"no driver lists index 1", {Listing({a}), Listing({b})}, {}, 1, false, 0, 0xEE},
        {"a disabled driver is not examined",
         {Listing({a}), Listing({b})},
         {true, false},
         0,
         true,
         1,
         0xA1},
        {"a driver without the codec flag counts too",
         {Listing({a}), Listing({b}, kCodecSupportConverter)},
         {},
         0,
         true,
         2,
         0xB2},
        {"an unopenable driver ends the search",
         {Unopenable(), Listing({a})},
         {},
         0,
         false,
         0,
         0xEE},
        {"a match before it stands",
         {Listing({a}), Unopenable(), Listing({b})},
         {},
         0,
         true,
         1,
         0xA1},
        {"a record over 50 bytes is found but not fetched", {Listing({big})}, {}, 0, true, 1, 0xEE},
        {"a later record over 50 bytes keeps the earlier record",
         {Listing({a}), Listing({big})},
         {},
         0,
         true,
         2,
         0xA1},
    };
    for (const FindCase& k : cases) {
        SCOPED_TRACE(k.name);
        CodecManager m;
        std::vector<std::shared_ptr<test::FakeLog>> logs;
        for (size_t i = 0; i < k.drivers.size(); ++i)
            logs.push_back(AddFake(m, k.drivers[i], k.enabled.empty() || k.enabled[i]));
        TrueSpeechCodec codec(m);
        // Prefilled with 0xEE so that any bytes the search did not write stand out.
        std::vector<uint8_t> result(codec.MaxFormatBytes(), 0xEE);
        // 77 is a marker: a failed search must still overwrite it with 0.
        CodecDriverId id = 77;
        EXPECT_EQ(codec.FindDriver(kFakeTag, k.index, result.data(), codec.MaxFormatBytes(), id),
                  k.found);
        EXPECT_EQ(id, k.driverId);
        if (k.recordFill == 0xEE) {
            EXPECT_EQ(result, std::vector<uint8_t>(result.size(), 0xEE));
        } else {
            // Reads cbSize little-endian from bytes 16 and 17. For record a, cbSize is 32, so
            // whole is 50, result[49] must be 0xA1 and result[50] must stay 0xEE.
            const size_t whole = 18 + (result[16] | result[17] << 8);
            ASSERT_LE(whole, result.size());
            EXPECT_EQ(result[0] | result[1] << 8, kFakeTag);
            EXPECT_EQ(result[whole - 1], k.recordFill);
            EXPECT_EQ(result[whole], 0xEE) << "exactly 18 + cbSize bytes are copied";
        }
        // Whether the search found, missed or stopped, each driver it opened is closed again, and
        // an unopenable one counts 0 of each.
        for (const auto& log : logs)
            EXPECT_EQ(log->opens, log->closes) << "every driver is closed again";
    }
}

// ---- HasCodecFor

TEST(Layer3CodecHasCodecFor, CountsEnabledCodecDriversThatListTheTag) {
    FakeScript codec, converter, other;
    // The converter keeps the default kFakeTag listing but lacks the codec flag, while other lists
    // only 0x0031.
    converter.supportFlags = kCodecSupportConverter | kCodecSupportFilter;
    other.tags = {{0x0031, {FakeRecord(0x0031, 2)}}};
    struct Case {
        const char* name;
        std::vector<FakeScript> drivers;
        std::vector<bool> enabled;
        bool has;
    };
    // HasCodecFor needs an enabled driver with the codec flag that lists the tag. Unlike
    // FindDriver, it skips a driver that fails to open and goes on.
    const std::vector<Case> cases = {
        {"no driver", {}, {}, false},
        {"a codec driver", {other, codec}, {true, true}, true},
        {"only a driver without the codec flag", {converter}, {true}, false},
        {"the only codec driver disabled", {codec, converter}, {false, true}, false},
        {"an unopenable driver is passed over", {Unopenable(), codec}, {true, true}, true},
        {"codec drivers of other tags", {other, other}, {true, true}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CodecManager m;
        for (size_t i = 0; i < k.drivers.size(); ++i) AddFake(m, k.drivers[i], k.enabled[i]);
        Layer3Codec de(m);
        EXPECT_EQ(de.HasCodecFor(kFakeTag), k.has);
    }
}

// ---- OpenStreams

struct OpenCase {
    const char* name;
    FakeScript script;
    bool opens;
    const char* message;  // nullptr: none
    // The streams the single driver must have opened in each direction.
    int encodeStreams, decodeStreams;
};

TEST(TrueSpeechCodecOpenStreams, OpensTheEncodeStreamOnlyWhereTheDriverOffersEncoding) {
    FakeScript noEncoder, encoder, encoderFails, decoderFails, unopenable;
    encoder.canEncode = true;
    encoderFails.canEncode = true;
    encoderFails.refuseEncode = true;
    decoderFails.refuseDecode = true;
    unopenable.refuseOpen = true;
    // An encode stream is tried only when the driver's details offer encoding, and it is tried
    // before the decode stream: when it fails, no decode stream has opened. Each failure shows
    // exactly one message, the one for its step.
    const std::vector<OpenCase> cases = {
        {"no encoder: the decode stream alone", noEncoder, true, nullptr, 0, 1},
        {"an encoder: both streams", encoder, true, nullptr, 1, 1},
        {"the encoder does not open", encoderFails, false, codecmessages::kTrueSpeechEncodeStream,
         0, 0},
        {"the decoder does not open", decoderFails, false, codecmessages::kTrueSpeechDecodeStream,
         0, 0},
        {"the driver does not open", unopenable, false, codecmessages::kTrueSpeechDriverOpen, 0, 0},
    };
    for (const OpenCase& k : cases) {
        SCOPED_TRACE(k.name);
        CodecManager m;
        auto log = AddFake(m, k.script);
        MessageCapture messages;
        {
            TrueSpeechCodec codec(m);
            const auto coded = FakeRecord(kFakeTag, 32), pcm = PcmRecord();
            // The PCM record is passed first and the coded record second.
            codec.SetFormats(pcm.data(), coded.data());
            EXPECT_EQ(codec.OpenStreams(1), k.opens);
            EXPECT_EQ(messages.texts,
                      k.message ? std::vector<std::string>{k.message} : std::vector<std::string>{});
            EXPECT_EQ(log->encodeStreams, k.encodeStreams);
            EXPECT_EQ(log->decodeStreams, k.decodeStreams);
        }
        // Leaving the scope destroys the codec, which closes the driver, even after a failed
        // OpenStreams.
        EXPECT_EQ(log->opens, log->closes) << "the destructor closes the driver";
    }
}

// A TrueSpeechCodec with streams open on one fake driver.
struct OpenTrueSpeechCodec {
    // Members are built in declaration order, so manager exists before AddFake registers into it
    // and codec is built after the driver is registered. Reordering the fields would break this.
    explicit OpenTrueSpeechCodec(FakeScript script) : log(AddFake(manager, std::move(script))), codec(manager) {
        const auto coded = FakeRecord(kFakeTag, 32), pcm = PcmRecord();
        codec.SetFormats(pcm.data(), coded.data());
        EXPECT_TRUE(codec.OpenStreams(1));
    }
    CodecManager manager;
    std::shared_ptr<test::FakeLog> log;
    TrueSpeechCodec codec;
};

// ---- TrueSpeechCodec::Convert

TEST(TrueSpeechCodecConvert, ASizeQueryConvertsNothingAndNeedsNoDestination) {
    OpenTrueSpeechCodec o({});
    const auto source = Counting(1001);
    int32_t bytes = 0;
    // A null destination makes Convert a size query. 1001 source bytes hold 250 whole 4-byte
    // blocks of 8 output bytes each, so bytes becomes 2000 and no conversion call is made.
    ASSERT_TRUE(o.codec.Convert(source.data(), 1001, nullptr, bytes));
    EXPECT_EQ(bytes, 250 * 8);
    EXPECT_TRUE(o.log->converts.empty());
}

TEST(TrueSpeechCodecConvert, FeedsPiecesOf50000BytesAndOffersUnconsumedBytesAgain) {
    struct Case {
        const char* name;
        uint32_t sourceBytes;
        uint32_t consumeAtMost;
        std::vector<uint32_t> offered;  // source bytes of each call
    };
    // In the second case, 120002 bytes need 240000 output bytes. Pieces of 50000, 50000 and 20002
    // get destinations of 100000, 100000 and the 40000 left, and the tail's last 2 bytes are not a
    // whole block. With consumeAtMost 30000, pieces start at 0, 30000 and 60000, and the third
    // piece is the 40000 bytes remaining.
    const std::vector<Case> cases = {
        {"one piece", 32000, 0, {32000}},
        {"two pieces and a tail", 120002, 0, {50000, 50000, 20002}},
        // The last piece is not offered again: what the codec leaves of it is lost.
        {"the codec takes less", 100000, 30000, {50000, 50000, 40000}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeScript s;
        s.consumeAtMost = k.consumeAtMost;
        OpenTrueSpeechCodec o(s);
        const auto source = Counting(k.sourceBytes);
        int32_t size = 0;
        ASSERT_TRUE(
            o.codec.Convert(source.data(), static_cast<int32_t>(source.size()), nullptr, size));
        // 16 spare 0xEE bytes past the queried size reveal any overrun.
        std::vector<uint8_t> out(size + 16, 0xEE);
        int32_t bytes = size;
        ASSERT_TRUE(
            o.codec.Convert(source.data(), static_cast<int32_t>(source.size()), out.data(), bytes));

        ASSERT_EQ(o.log->converts.size(), k.offered.size());
        uint32_t at = 0, written = 0;
        for (size_t i = 0; i < k.offered.size(); ++i) {
            const test::ConvertCall& c = o.log->converts[i];
            EXPECT_EQ(c.sourceBytes, k.offered[i]) << "call " << i;
            EXPECT_EQ(c.firstByte, source[at]) << "call " << i << " starts where the codec stopped";
            const bool last = i + 1 == k.offered.size();
            // Every piece is block-aligned, and only the last also carries kConvertEnd.
            EXPECT_EQ(c.flags, kConvertBlockAlign | (last ? kConvertEnd : 0)) << "call " << i;
            // A whole piece's output, less where the destination has less room left.
            EXPECT_EQ(c.destinationBytes, std::min<uint32_t>(100000, size - written))
                << "call " << i;
            // Mirrors the fake: it takes at most consumeAtMost (0 meaning everything offered),
            // uses only whole 4-byte blocks and writes 8 bytes per block.
            const uint32_t used =
                std::min(c.sourceBytes, k.consumeAtMost ? k.consumeAtMost : c.sourceBytes) / 4 * 4;
            at += used;
            written += used * 2;
        }
        // Decoding from offset 0 with a block count that never resets shows that the pieces went
        // through one stream in order.
        const std::vector<uint8_t> expected = FakeDecode({source.begin(), source.begin() + at});
        ASSERT_EQ(bytes, static_cast<int32_t>(expected.size()));
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
            << "one continuous decode";
        EXPECT_EQ(out[bytes], 0xEE);
    }
}

TEST(TrueSpeechCodecConvert, NeverWritesPastTheDestination) {
    OpenTrueSpeechCodec o({});
    const auto source = Counting(80000);
    // 80000 source bytes would decode to 160000, but only 1000 bytes of room are given, followed
    // by 8 guard bytes.
    std::vector<uint8_t> out(1000 + 8, 0xEE);
    int32_t bytes = 1000;
    ASSERT_TRUE(o.codec.Convert(source.data(), 80000, out.data(), bytes));
    // The output is cut to the room given: 125 blocks of 8 bytes fill the 1000 exactly.
    EXPECT_EQ(bytes, 1000);
    EXPECT_EQ(out[1000], 0xEE);
}

TEST(TrueSpeechCodecConvert, FailuresShowTheirMessageAndLeaveNoBytes) {
    struct Case {
        const char* name;
        FakeScript script;
        bool query;
        const char* message;
        int32_t bytesAfter;
    };
    FakeScript sizeFails, secondPieceFails;
    sizeFails.failSize = true;
    secondPieceFails.failConvertCall = 1;
    // A failed size query leaves bytes at 0 for a query but leaves a conversion's 240000
    // unchanged. When the second of three pieces (50000, 50000, 20000) fails, bytes ends at 0 even
    // though the first piece had converted.
    const std::vector<Case> cases = {
        {"the size query fails", sizeFails, true, codecmessages::kTrueSpeechSize, 0},
        {"the size query of a conversion fails: nothing changes", sizeFails, false,
         codecmessages::kTrueSpeechSize, 240000},
        {"a conversion call fails", secondPieceFails, false, codecmessages::kTrueSpeechConvert, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OpenTrueSpeechCodec o(k.script);
        MessageCapture messages;
        const auto source = Counting(120000);
        std::vector<uint8_t> out(240000);
        int32_t bytes = k.query ? 0 : static_cast<int32_t>(out.size());
        EXPECT_FALSE(o.codec.Convert(source.data(), 120000, out.data(), bytes));
        EXPECT_EQ(messages.texts, std::vector<std::string>{k.message});
        EXPECT_EQ(bytes, k.bytesAfter);
    }
}

TEST(TrueSpeechCodecConvert, WithoutOpenStreamsTheSizeQueryFails) {
    CodecManager m;
    AddFake(m, {});
    TrueSpeechCodec codec(m);
    MessageCapture messages;
    int32_t bytes = 0;
    const auto source = Counting(64);
    // Without OpenStreams even a size query fails, and it shows the size message.
    EXPECT_FALSE(codec.Convert(source.data(), 64, nullptr, bytes));
    EXPECT_EQ(messages.texts, std::vector<std::string>{codecmessages::kTrueSpeechSize});
}

// ---- Layer3Codec

struct OpenLayer3Codec {
    // Built in the same order as OpenTrueSpeechCodec. Here the coded record has 12 extra bytes and
    // OpenStream takes no count.
    explicit OpenLayer3Codec(FakeScript script) : log(AddFake(manager, std::move(script))), de(manager) {
        const auto coded = FakeRecord(kFakeTag, 12), pcm = PcmRecord();
        de.SetFormats(pcm.data(), coded.data());
        EXPECT_TRUE(de.OpenStream());
    }
    CodecManager manager;
    std::shared_ptr<test::FakeLog> log;
    Layer3Codec de;
};

TEST(Layer3CodecConvert, EachCallRunsOnFromThePreviousOneAlsoAfterASeek) {
    OpenLayer3Codec o({});
    const auto a = Counting(400), b = Counting(1200);
    std::vector<uint8_t> all;
    uint32_t blocks = 0;
    // Block a is 100 fake blocks and b is 300, so the third call must decode a as if 400 blocks
    // came before it.
    for (const auto* block : {&a, &b, &a}) {  // the third call is a seek back to block a
        int32_t size = 0;
        ASSERT_TRUE(
            o.de.Convert(block->data(), static_cast<int32_t>(block->size()), nullptr, size));
        std::vector<uint8_t> out(size);
        int32_t bytes = size;
        ASSERT_TRUE(
            o.de.Convert(block->data(), static_cast<int32_t>(block->size()), out.data(), bytes));
        ASSERT_EQ(bytes, size);
        EXPECT_EQ(out, FakeDecode(*block, blocks)) << "the codec's state carried over";
        blocks += static_cast<uint32_t>(block->size() / test::kFakeBlockBytes);
    }
    ASSERT_EQ(o.log->converts.size(), 3u);
    // Size queries make no conversion call, so only three calls are logged. None of them carries
    // kConvertEnd, and one decode stream serves all three.
    for (const test::ConvertCall& c : o.log->converts) EXPECT_EQ(c.flags, kConvertBlockAlign);
    EXPECT_EQ(o.log->decodeStreams, 1);
}

TEST(Layer3CodecConvert, FailuresAndTheirMessages) {
    FakeScript sizeFails, convertFails;
    sizeFails.failSize = true;
    convertFails.failConvertCall = 0;
    const auto source = Counting(64);
    {
        OpenLayer3Codec o(sizeFails);
        MessageCapture messages;
        int32_t bytes = 0;
        // A failed size query shows kLayer3Size.
        EXPECT_FALSE(o.de.Convert(source.data(), 64, nullptr, bytes));
        EXPECT_EQ(messages.texts, std::vector<std::string>{codecmessages::kLayer3Size});
    }
    {
        OpenLayer3Codec o(convertFails);
        MessageCapture messages;
        std::vector<uint8_t> out(128);
        int32_t bytes = 128;
        // A failed conversion sets bytes from 128 to 0 but, unlike the size query, shows no
        // message.
        EXPECT_FALSE(o.de.Convert(source.data(), 64, out.data(), bytes));
        EXPECT_EQ(bytes, 0);
        EXPECT_TRUE(messages.texts.empty()) << "a failed conversion shows nothing";
    }
}

TEST(Layer3CodecOpenStream, UsesTheManagersChoiceOrShowsItsMessage) {
    FakeScript refuses, accepts;
    refuses.refuseDecode = true;
    {
        CodecManager m;
        auto first = AddFake(m, refuses);
        auto second = AddFake(m, accepts);
        Layer3Codec de(m);
        const auto coded = FakeRecord(kFakeTag, 12), pcm = PcmRecord();
        de.SetFormats(pcm.data(), coded.data());
        // The manager passes over the driver that refuses the decode stream and picks the second
        // one, which then gets the single conversion.
        ASSERT_TRUE(de.OpenStream());
        const auto source = Counting(8);
        std::vector<uint8_t> out(16);
        int32_t bytes = 16;
        ASSERT_TRUE(de.Convert(source.data(), 8, out.data(), bytes));
        EXPECT_TRUE(first->converts.empty());
        EXPECT_EQ(second->converts.size(), 1u);
    }
    CodecManager m;
    AddFake(m, refuses);
    Layer3Codec de(m);
    MessageCapture messages;
    // With only a refusing driver the open fails and kLayer3Stream is shown once.
    EXPECT_FALSE(de.OpenStream());
    EXPECT_EQ(messages.texts, std::vector<std::string>{codecmessages::kLayer3Stream});
}

}  // namespace
}  // namespace recplay
