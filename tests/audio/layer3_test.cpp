/*
 * Tests the Layer III path from end to end. Frame headers are parsed and whole frames are found in
 * raw bytes. WriteLayer3Track lays encoded frames out as a kind 5 track, and the registered
 * Layer3Driver, reached through Layer3Codec or a CodecManager stream, decodes them to 16-bit PCM
 * that is checked against a reference decoder. Helpers read the kind 5 layout back from fixed
 * offsets, build the format record the driver is opened with, and split a track into frames that
 * cases can alter. The parameterized suite repeats the track tests for three rate and channel
 * pairs, and each test builds its own manager and stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "audio/codecwrappers.h"
#include "avreference.h"
#include "container/waveformat.h"
#include "platform/codecmanager.h"
#include "platform/layer3driver.h"
#include "platform/layer3frames.h"
#include "platform/messages.h"
#include "platform/stream.h"
#include "writer/layer3encoder.h"
#include "writer/layer3trackwriter.h"

namespace recplay {
namespace {

// ---- frame headers

TEST(Layer3Frames, ReadsHeadersOfTheThreeMpegVersions) {
    // Fields after valid keep their zero defaults in the invalid rows, which the loop never reads
    // because it stops at the validity check.
    struct Case {
        uint8_t b[4];
        bool valid;
        int32_t rate = 0, bitRate = 0, channels = 0, samples = 0, bytes = 0;
    };
    const Case cases[] = {
        {{0xFF, 0xFB, 0x90, 0x44}, true, 44100, 128000, 2, 1152, 417},  // MPEG-1, joint stereo
        {{0xFF, 0xFB, 0x92, 0x44}, true, 44100, 128000, 2, 1152, 418},  // padded
        {{0xFF, 0xFB, 0x54, 0xC0}, true, 48000, 64000, 1, 1152, 192},
        {{0xFF, 0xF3, 0x42, 0xC0}, true, 22050, 32000, 1, 576, 105},  // MPEG-2, padded
        {{0xFF, 0xE3, 0x18, 0xC0}, true, 8000, 8000, 1, 576, 72},     // MPEG-2.5
        {{0xFF, 0xFD, 0x90, 0x44}, false},                            // Layer II
        {{0xFF, 0xFB, 0x00, 0x44}, false},                            // free format
        {{0xFF, 0xFB, 0xF0, 0x44}, false},                            // bit rate index 15
        {{0xFF, 0xFB, 0x9C, 0x44}, false},                            // sample rate index 3
        {{0xFF, 0xEB, 0x90, 0x44}, false},                            // reserved version
        {{0xFE, 0xFB, 0x90, 0x44}, false},                            // no sync
    };
    for (const Case& k : cases) {
        // Bytes 1 and 2 name the failing row; std::hex only affects this one message.
        SCOPED_TRACE(testing::Message() << std::hex << int(k.b[1]) << " " << int(k.b[2]));
        const auto h = Layer3Header::Read(k.b);
        // A mismatch in validity makes the field checks meaningless, so it stops the test instead
        // of only failing.
        ASSERT_EQ(h.has_value(), k.valid);
        if (!h) continue;
        EXPECT_EQ(h->sampleRate, k.rate);
        EXPECT_EQ(h->bitRate, k.bitRate);
        EXPECT_EQ(h->channels, k.channels);
        EXPECT_EQ(h->samplesPerFrame, k.samples);
        // Frame sizes follow 144 * bitRate / rate + padding for MPEG-1 and 72 * bitRate / rate +
        // padding for the 576-sample versions, with integer division: 144*128000/44100 = 417, plus
        // one padded byte = 418; 72*32000/22050 = 104, plus padding = 105.
        EXPECT_EQ(h->frameBytes, k.bytes);
    }
}

// Builds a whole frame from one header variant with an all-zero payload, so its length is exactly
// what the parser reports for that header.
std::vector<uint8_t> SilentFrame(uint8_t b2) {
    std::vector<uint8_t> f = {0xFF, 0xE3, b2, 0xC0};
    // Dereferences the optional unchecked, so b2 must give a header that Read accepts.
    f.resize(Layer3Header::Read(f)->frameBytes, 0);
    return f;
}

TEST(Layer3Frames, FindsWholeFramesPastStrayBytes) {
    const auto a = SilentFrame(0x18), b = SilentFrame(0x28);  // 72 and 144 bytes
    // The 0xFF at index 2 is followed by 3, not a sync byte, so it must not start a frame; the
    // four stray bytes put frame a at offset 4.
    std::vector<uint8_t> bytes = {1, 2, 0xFF, 3};
    bytes.insert(bytes.end(), a.begin(), a.end());
    bytes.insert(bytes.end(), b.begin(), b.end());
    // Frame a spans 4..75 and b spans 76..219, so this byte sits at 220 and the second a starts at
    // 221.
    bytes.push_back(9);
    bytes.insert(bytes.end(), a.begin(), a.end());
    // A frame whose header promises more bytes than remain must not be reported, which leaves
    // three frames.
    bytes.insert(bytes.end(), b.begin(), b.begin() + 100);  // cut short
    const auto frames = FindLayer3Frames(bytes);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].offset, 4u);
    EXPECT_EQ(frames[1].offset, 76u);
    EXPECT_EQ(frames[2].offset, 221u);
    EXPECT_EQ(frames[1].header.frameBytes, 144);
}

// ---- kind 5 tracks through the player's wrapper

std::vector<uint8_t> TestSignal(const WaveFormat& f, double seconds) {
    // Counts sample frames; each one pushes nChannels samples of 16 bits.
    const size_t n = static_cast<size_t>(seconds * f.nSamplesPerSec);
    std::vector<uint8_t> pcm;
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / f.nSamplesPerSec;
        // The envelope ranges from 0.1 to 1.0, so the mix of at most 0.9 times 20000 peaks at
        // 18000 and never overflows int16.
        const double envelope = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 1.3 * t);
        for (int ch = 0; ch < f.nChannels; ++ch) {
            // A sweep and a steady tone, different in each channel.
            const double sweep =
                std::sin(2 * std::numbers::pi * (220 + 60 * ch) * t * (1 + 0.4 * t));
            const double tone = std::sin(2 * std::numbers::pi * (587.0 - 90 * ch) * t);
            const auto v =
                static_cast<int16_t>(std::lround(envelope * (0.6 * sweep + 0.3 * tone) * 20000));
            // Little-endian: the low byte first, then the high byte of the unsigned value, so
            // negative samples keep their bit pattern.
            pcm.push_back(static_cast<uint8_t>(v));
            pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    }
    return pcm;
}

// A kind 5 track read back by its documented layout; it points into the track's bytes.
struct Kind5Track {
    // The plain PCM format and the coded format, stored one after the other at offsets 0 and 18.
    WaveFormat pcm, coded;
    int32_t framesPerBlock = 0, blockCount = 0, dataBytes = 0;
    // blockCount + 1 entries; the closing entry equals dataBytes.
    std::vector<int32_t> offsets;
    std::span<const uint8_t> data;
    // Each block runs to the next offset, and the last runs to dataBytes, so the closing table
    // entry is never used here.
    std::span<const uint8_t> Block(int32_t i) const {
        const int32_t end = i + 1 == blockCount ? dataBytes : offsets[i + 1];
        return data.subspan(offsets[i], end - offsets[i]);
    }
};

Kind5Track ReadKind5(const std::vector<uint8_t>& t) {
    Kind5Track k;
    k.pcm = WaveFormat::FromBytes(&t[0]);
    k.coded = WaveFormat::FromBytes(&t[18]);
    k.framesPerBlock = LoadInt32(&t[36]);
    k.blockCount = LoadInt32(&t[40]);
    // Reads blockCount + 1 offsets starting at byte 44, so the table ends at 48 + 4 * blockCount,
    // where dataBytes follows.
    for (int32_t i = 0; i <= k.blockCount; ++i) k.offsets.push_back(LoadInt32(&t[44 + 4 * i]));
    k.dataBytes = LoadInt32(&t[48 + 4 * k.blockCount]);
    // The frame data starts after dataBytes and is a view into t, so t must outlive the returned
    // track.
    k.data = std::span(t).subspan(52 + 4 * k.blockCount);
    return k;
}

// The MPEGLAYER3WAVEFORMAT the player hands the wrapper.
std::vector<uint8_t> Layer3Record(WaveFormat coded) {
    // Six 16-bit fields, twelve bytes, follow the fixed part.
    coded.cbSize = 12;
    const auto fixed = coded.ToBytes();
    std::vector<uint8_t> r(fixed.begin(), fixed.end());
    // The fourth field is derived from the byte rate by integer division, for example 16000 * 576
    // / 44100 = 208; each value is written little-endian.
    for (const uint16_t v :
         {uint16_t{1}, uint16_t{2}, uint16_t{0},
          uint16_t(coded.nAvgBytesPerSec * 576 / coded.nSamplesPerSec), uint16_t{1}, uint16_t{0}})
        r.push_back(static_cast<uint8_t>(v)), r.push_back(static_cast<uint8_t>(v >> 8));
    return r;
}

// A Layer3Codec open on the track's formats, on a manager with the Layer III driver.
struct Layer3Decoder {
    // de is built on manager, which works only because manager is declared before de and so is
    // constructed first.
    explicit Layer3Decoder(const Kind5Track& track) : de(manager) {
        manager.Register(std::make_unique<Layer3Driver>());
        EXPECT_TRUE(de.HasCodecFor(kWaveFormatMpegLayer3));
        const auto pcm = track.pcm.ToBytes();
        const auto coded = Layer3Record(track.coded);
        de.SetFormats(pcm.data(), coded.data());
        EXPECT_TRUE(de.OpenStream());
    }
    // The size query's answer and the converted PCM of one block.
    std::pair<int32_t, std::vector<uint8_t>> Convert(std::span<const uint8_t> block) {
        // A null output buffer makes the first call a size query that fills size; the second call
        // decodes into a buffer of that size, and bytes returns what was written.
        int32_t size = 0;
        EXPECT_TRUE(de.Convert(block.data(), static_cast<int32_t>(block.size()), nullptr, size));
        std::vector<uint8_t> out(size);
        int32_t bytes = size;
        EXPECT_TRUE(
            de.Convert(block.data(), static_cast<int32_t>(block.size()), out.data(), bytes));
        // Trims the buffer to the bytes actually produced, while the pair still returns the
        // queried size so callers can check that the query was exact.
        out.resize(bytes);
        return {size, out};
    }
    CodecManager manager;
    Layer3Codec de;
};

struct StreamCase {
    uint32_t rate;
    uint16_t channels;
    int32_t samplesPerFrame;
    // Lets gtest print the parameter readably in failure messages.
    friend void PrintTo(const StreamCase& c, std::ostream* os) {
        *os << c.rate << " Hz, " << c.channels << " channels";
    }
};

class Kind5Tracks : public testing::TestWithParam<StreamCase> {};

TEST_P(Kind5Tracks, DecodeBlockByBlockToTheReferenceDecodeOfTheSameFrames) {
    const StreamCase c = GetParam();
    const WaveFormat format = WaveFormat::Pcm(c.channels, c.rate, 16);
    const std::vector<uint8_t> input = TestSignal(format, 2.5);
    // 2.5 seconds gives at least two blocks at each of the rates used, since a block holds about
    // one second.
    const std::vector<uint8_t> bytes = WriteLayer3Track(format, input);
    const Kind5Track track = ReadKind5(bytes);

    // The layout and the grouping.
    EXPECT_EQ(track.pcm, format);
    EXPECT_EQ(track.coded.wFormatTag, kWaveFormatMpegLayer3);
    EXPECT_EQ(track.coded.nChannels, c.channels);
    EXPECT_EQ(track.coded.nSamplesPerSec, c.rate);
    EXPECT_EQ(track.coded.nAvgBytesPerSec, uint32_t(DefaultLayer3BitRate(format) / 8));
    const int32_t fpb = track.framesPerBlock;
    // framesPerBlock must be ceil(rate / samplesPerFrame): 44100 / 1152 = 38.3 gives 39, and 8000
    // / 576 = 13.9 gives 14.
    EXPECT_GE(int64_t{fpb} * c.samplesPerFrame, c.rate) << "block 0 holds a second";
    EXPECT_LT(int64_t{fpb - 1} * c.samplesPerFrame, c.rate) << "and no more frames than that needs";
    ASSERT_GE(track.blockCount, 2);
    ASSERT_EQ(track.data.size(), size_t(track.dataBytes));
    EXPECT_EQ(track.offsets[0], 0);
    std::vector<std::span<const uint8_t>> frames;
    for (int32_t i = 0; i < track.blockCount; ++i) {
        const auto found = FindLayer3Frames(track.Block(i));
        // Block 0 holds framesPerBlock frames and every later block one more, including the last,
        // because the writer fills it.
        EXPECT_EQ(found.size(), size_t(i == 0 ? fpb : fpb + 1))
            << "block " << i << " (the last is full too)";
        // Tracks where the previous frame ended so that gaps or stray bytes between frames fail
        // the offset check.
        uint32_t end = 0;
        for (const Layer3Frame& f : found) {
            EXPECT_EQ(f.offset, end) << "block " << i << " is frames only";
            EXPECT_EQ(f.header.samplesPerFrame, c.samplesPerFrame);
            EXPECT_EQ(f.header.sampleRate, int32_t(c.rate));
            // The frames are collected in order so that the reference decoder can see exactly the
            // bytes the driver saw.
            frames.push_back(track.Block(i).subspan(f.offset, f.header.frameBytes));
            end = f.offset + f.header.frameBytes;
        }
        EXPECT_EQ(end, track.Block(i).size());
    }

    // Block by block through one stream, each block exactly its frames' samples.
    Layer3Decoder decoder(track);
    // PCM bytes per frame at 16 bits, for example 1152 * 2 * 2 = 4608 at 44100 Hz stereo.
    const size_t frameBytes = size_t(c.samplesPerFrame) * c.channels * 2;
    std::vector<int16_t> decoded;
    for (int32_t i = 0; i < track.blockCount; ++i) {
        const auto [size, pcm] = decoder.Convert(track.Block(i));
        const size_t expected = (i == 0 ? fpb : fpb + 1) * frameBytes;
        EXPECT_EQ(size_t(size), expected) << "the size query of block " << i << " is exact";
        EXPECT_EQ(pcm.size(), expected) << "block " << i;
        const auto s = test::Samples16(pcm);
        decoded.insert(decoded.end(), s.begin(), s.end());
    }

    // The reference returns floats in [-1, 1], one per interleaved sample.
    const std::vector<float> reference = test::ReferenceDecode("mp3float", 0, 0, frames);
    ASSERT_EQ(decoded.size(), reference.size());
    size_t off = 0;
    // Reference samples are scaled to 16-bit steps and clamped, since +1.0 * 32768 lies outside
    // int16; any sample more than one step away counts as off.
    for (size_t i = 0; i < decoded.size(); ++i)
        off +=
            std::abs(decoded[i] - std::clamp(reference[i] * 32768.0f, -32768.0f, 32767.0f)) > 1.0f;
    EXPECT_EQ(off, 0u) << "samples further than one step from the reference decode";
    EXPECT_GT(test::Correlation(decoded, reference), 0.9999);

    // The frames carry the input, behind the coder's delay.
    const auto in = test::Samples16(input);
    // The search covers delays of up to 3000 sample frames, scaled by the channel count, because
    // the encoder's delay shifts the decoded sound against the input.
    EXPECT_GT(test::BestDelayedCorrelation(in, decoded, 3000 * c.channels, c.channels), 0.9);
}

TEST_P(Kind5Tracks, ALaterBlockDecodedFirstStillGivesItsLength) {
    const StreamCase c = GetParam();
    const WaveFormat format = WaveFormat::Pcm(c.channels, c.rate, 16);
    const std::vector<uint8_t> bytes = WriteLayer3Track(format, TestSignal(format, 2.5));
    const Kind5Track track = ReadKind5(bytes);
    Layer3Decoder decoder(track);
    // Block 1 goes to a fresh stream, so no earlier block has passed through the decoder.
    const auto [size, pcm] = decoder.Convert(track.Block(1));
    // A non-first block holds framesPerBlock + 1 frames, and all of them decode even without the
    // state of block 0.
    EXPECT_EQ(pcm.size(), size_t(track.framesPerBlock + 1) * c.samplesPerFrame * c.channels * 2);

    // Without the source the size is estimated from the byte rate, never below the truth.
    int32_t estimate = 0;
    // A null source with only a length makes the query fall back to an estimate from the byte
    // rate.
    ASSERT_TRUE(decoder.de.Convert(nullptr, static_cast<int32_t>(track.Block(1).size()), nullptr,
                                   estimate));
    // The estimate may overshoot by at most one frame's worth of PCM, which keeps a buffer sized
    // from it large enough.
    EXPECT_GE(estimate, size);
    EXPECT_LE(estimate, size + c.samplesPerFrame * c.channels * 2);
}

// The frames of a kind 5 track, in order.
std::vector<std::vector<uint8_t>> FramesOf(const Kind5Track& track) {
    // Each frame is copied out, so the result outlives the track and can be altered.
    std::vector<std::vector<uint8_t>> frames;
    for (int32_t i = 0; i < track.blockCount; ++i) {
        const auto block = track.Block(i);
        for (const Layer3Frame& f : FindLayer3Frames(block))
            frames.emplace_back(block.begin() + f.offset,
                                block.begin() + f.offset + f.header.frameBytes);
    }
    return frames;
}

// An information frame as encoders put in front of a stream: the header of `like`, empty side
// information, a Xing "Info" header with frame and byte counts, and a LAME tag that names an
// encoder delay and padding for a decoder that trims them.
std::vector<uint8_t> InfoFrame(const std::vector<uint8_t>& like, uint32_t frames) {
    std::vector<uint8_t> f(like.begin(), like.begin() + 4);
    // Same length as like, zero-filled, with like's header copied in front.
    f.resize(like.size(), 0);
    const auto h = Layer3Header::Read(f);
    // With a CRC, two more bytes would sit between the header and the side information and shift
    // every offset below.
    EXPECT_EQ(f[1] & 1, 1) << "no CRC: the side information follows the header";
    const bool mpeg1 = h->samplesPerFrame == 1152;
    // Skips the zeroed side information: 17 or 32 bytes for mono or stereo at 1152 samples per
    // frame, and 9 or 17 bytes at 576.
    size_t at = 4 + (mpeg1 ? (h->channels == 1 ? 17 : 32) : (h->channels == 1 ? 9 : 17));
    auto put = [&](std::initializer_list<uint8_t> bytes) {
        // at() throws if the tag would run past a frame too short to hold it, instead of writing
        // outside the vector.
        for (const uint8_t b : bytes) f.at(at++) = b;
    };
    auto put32 = [&](uint32_t v) {
        put({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    put({'I', 'n', 'f', 'o'});
    put32(3);  // frame and byte counts follow
    put32(frames);
    // The byte count assumes every frame has the length of like.
    put32(frames * uint32_t(like.size()));
    // Nine characters and two zero bytes.
    put({'L', 'A', 'M', 'E', '3', '.', '1', '0', '0', 0, 0});
    put32(0);  // replay gain
    put32(0);
    put({0, 0});
    const uint32_t delay = 576, padding = 1000;
    // Delay and padding are packed as two 12-bit values in three bytes: 576 gives 36, then (0 <<
    // 4) | (1000 >> 8) = 3, then uint8_t(1000) = 232.
    put({uint8_t(delay >> 4), uint8_t((delay & 15) << 4 | padding >> 8), uint8_t(padding)});
    return f;
}

// The frames decoded in one conversion of a fresh Layer III stream; the size query's answer
// goes to size.
std::vector<int16_t> DriverDecode(const WaveFormat& coded,
                                  const std::vector<std::vector<uint8_t>>& frames, uint32_t& size) {
    CodecManager m;
    m.Register(std::make_unique<Layer3Driver>());
    const auto pcm = WaveFormat::Pcm(coded.nChannels, coded.nSamplesPerSec, 16).ToBytes();
    // Opened from the coded record to plain 16-bit PCM of the same rate and channels, the only
    // pairing the driver accepts.
    auto stream = m.OpenStream(nullptr, Layer3Record(coded), pcm);
    EXPECT_NE(stream, nullptr);
    if (!stream) return {};
    std::vector<uint8_t> all;
    for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
    size = 0;
    // The size query sees all the frames at once, so its answer can be compared with one frame of
    // PCM for each frame.
    EXPECT_TRUE(stream->Size(all.data(), uint32_t(all.size()), size));
    std::vector<uint8_t> out(size);
    uint32_t used = 0, produced = 0;
    // A single conversion of everything; used must cover the whole source, so no frame is held
    // back.
    EXPECT_TRUE(stream->Convert(all.data(), uint32_t(all.size()), out.data(), size,
                                kConvertBlockAlign, used, produced));
    EXPECT_EQ(used, all.size());
    out.resize(produced);
    return test::Samples16(out);
}

TEST_P(Kind5Tracks, EveryFrameGivesItsSamplesWhereTheyBelong) {
    const StreamCase c = GetParam();
    const WaveFormat format = WaveFormat::Pcm(c.channels, c.rate, 16);
    const std::vector<uint8_t> bytes = WriteLayer3Track(format, TestSignal(format, 2.5));
    const Kind5Track track = ReadKind5(bytes);
    const std::vector<std::vector<uint8_t>> frames = FramesOf(track);
    ASSERT_GT(frames.size(), 40u);
    // Interleaved samples per frame, so frame n occupies decoded[n * perFrame] to decoded[(n + 1)
    // * perFrame - 1].
    const size_t perFrame = size_t(c.samplesPerFrame) * c.channels;
    const size_t hit = 20;  // the frame a case alters
    // After a frame whose data is lost, the next frames miss the part of their data that lay
    // in it (the bit reservoir); a few frames on, the sound is the same again.
    const size_t settle = 8;

    // referenceDecodes selects which frames the reference decodes; hitIsSilent adds a check that
    // the hit frame itself decodes to zeros.
    struct Case {
        const char* what;
        std::function<void(std::vector<std::vector<uint8_t>>&)> alter;
        bool referenceDecodes;  // the frames decode as the reference decodes them (else as
                                // the reference decodes the frames unaltered, but for those
                                // that settle)
        bool hitIsSilent;       // the altered frame cannot be decoded
    };
    const Case cases[] = {
        // No frame is dropped or trimmed for what an information frame says: it decodes as
        // the frame it is (to silence), and the sound follows it unshifted.
        {"an information frame in front",
         [&](auto& f) { f.insert(f.begin(), InfoFrame(f[0], uint32_t(f.size()))); }, true, false},
        {"a frame of zero bytes", [&](auto& f) { std::fill(f[hit].begin() + 4, f[hit].end(), 0); },
         false, false},
        {"a frame whose side information is impossible",
         [&](auto& f) { std::fill(f[hit].begin() + 4, f[hit].end(), 0xFF); }, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case alters its own copy, so the cases do not affect one another.
        std::vector<std::vector<uint8_t>> altered = frames;
        k.alter(altered);
        uint32_t size = 0;
        const std::vector<int16_t> decoded = DriverDecode(track.coded, altered, size);
        // Every frame, the information frame and a damaged frame included, must account for one
        // frame of PCM in the size query.
        ASSERT_EQ(size, altered.size() * perFrame * 2) << "the size query";
        ASSERT_EQ(decoded.size(), altered.size() * perFrame);

        // For damaged frames the expectation is the undamaged decode, since the driver must
        // recover to it.
        const auto& source = k.referenceDecodes ? altered : frames;
        const std::vector<float> reference = test::ReferenceDecode(
            "mp3float", 0, 0, std::vector<std::span<const uint8_t>>(source.begin(), source.end()));
        ASSERT_EQ(reference.size(), decoded.size());
        for (size_t frame = 0; frame < altered.size(); ++frame) {
            // The frames from hit to hit + 7 are excused while the reservoir refills.
            const bool settling = !k.referenceDecodes && frame >= hit && frame < hit + settle;
            // Settling frames are skipped, except that an undecodable hit frame must still give
            // exact silence.
            if (settling && !(frame == hit && k.hitIsSilent)) continue;
            size_t off = 0;
            for (size_t i = frame * perFrame; i < (frame + 1) * perFrame; ++i) {
                const float expected = settling ? 0.0f : reference[i] * 32768.0f;
                off += std::abs(decoded[i] - std::clamp(expected, -32768.0f, 32767.0f)) > 1.0f;
            }
            EXPECT_EQ(off, 0u) << "samples of frame " << frame << (settling ? " (silence)" : "");
        }
    }
}

TEST_P(Kind5Tracks, AConversionMarkedAsTheStartForgetsWhatCameBefore) {
    const StreamCase c = GetParam();
    const WaveFormat format = WaveFormat::Pcm(c.channels, c.rate, 16);
    const std::vector<uint8_t> bytes = WriteLayer3Track(format, TestSignal(format, 2.5));
    const Kind5Track track = ReadKind5(bytes);
    CodecManager m;
    m.Register(std::make_unique<Layer3Driver>());
    const auto pcm = format.ToBytes();
    const auto coded = Layer3Record(track.coded);
    // The size comes from the stream's own query, so each call sizes its output as the player
    // would.
    auto convert = [](CodecStreamHandle& s, std::span<const uint8_t> block, uint32_t flags) {
        uint32_t size = 0, used = 0, produced = 0;
        EXPECT_TRUE(s.Size(block.data(), uint32_t(block.size()), size));
        std::vector<uint8_t> out(size);
        EXPECT_TRUE(s.Convert(block.data(), uint32_t(block.size()), out.data(), size,
                              kConvertBlockAlign | flags, used, produced));
        out.resize(produced);
        return out;
    };
    auto fresh = m.OpenStream(nullptr, coded, pcm);
    auto used = m.OpenStream(nullptr, coded, pcm);
    ASSERT_TRUE(fresh && used);
    // The reference result: block 0 converted on a stream that has seen nothing.
    const auto first = convert(*fresh, track.Block(0), 0);
    // Block 1 ends in the middle of the sound, so what runs on from it is heard.
    convert(*used, track.Block(1), 0);
    // After block 1 the stream carries state into block 0, so the output differs from the fresh
    // one.
    EXPECT_NE(convert(*used, track.Block(0), 0), first) << "the stream's state shows";
    convert(*used, track.Block(1), 0);
    // Repeats the same state, but the start flag must clear it and reproduce the fresh output
    // exactly.
    EXPECT_EQ(convert(*used, track.Block(0), kConvertStart), first);
}

// The encoder's delay is left out where the track is made: a click decodes at the sample it
// was given at, whichever writer made the track.
TEST_P(Kind5Tracks, EachSoundDecodesAtItsOwnTime) {
    const StreamCase c = GetParam();
    const WaveFormat format = WaveFormat::Pcm(c.channels, c.rate, 16);
    // Silence with two clicks: short bursts at an eighth of the rate, one early, one late.
    std::vector<int16_t> input(size_t(c.rate) * c.channels);
    // The clicks sit off round sample counts: at 44100 Hz at 13237 and 30873.
    const size_t clicks[] = {c.rate * 3 / 10 + 7, c.rate * 7 / 10 + 3};
    constexpr size_t kBurst = 32;
    // Each burst is a half-sine window over 32 samples times a cosine of period 8 samples, which
    // is an eighth of the rate, copied to every channel.
    for (const size_t at : clicks)
        for (size_t i = 0; i < kBurst; ++i)
            for (size_t ch = 0; ch < c.channels; ++ch)
                input[(at + i) * c.channels + ch] = static_cast<int16_t>(
                    20000 * std::sin(std::numbers::pi * double(i) / kBurst) *
                    std::cos(2 * std::numbers::pi * double(i) / 8));
    std::vector<uint8_t> pcm(input.size() * 2);
    for (size_t i = 0; i < input.size(); ++i)
        pcm[2 * i] = uint8_t(input[i]), pcm[2 * i + 1] = uint8_t(uint16_t(input[i]) >> 8);
    const std::vector<uint8_t> written = WriteLayer3Track(format, pcm);
    const Kind5Track track = ReadKind5(written);  // views into written
    uint32_t size = 0;
    const std::vector<int16_t> decoded = DriverDecode(track.coded, FramesOf(track), size);
    ASSERT_GE(decoded.size(), input.size()) << "as long as the sound given, or longer";

    // The shift of the decoded sound that matches the clicks best (first channel).
    const int reach = 2000;  // beyond the delay, short of the first click
    // Lags from -2000 to 2000; at 8000 Hz the first click at 2407 keeps every index at 407 or
    // above, and the last read, at 5634 + 2000, stays inside the decode, which is at least as long
    // as the input.
    int best = 0;
    double bestSum = -1;
    for (int lag = -reach; lag <= reach; ++lag) {
        double sum = 0;
        for (const size_t at : clicks)
            for (size_t i = at; i < at + kBurst; ++i)
                sum += double(input[i * c.channels]) *
                       decoded[size_t(int64_t(i) + lag) * c.channels];
        // Keeps the first lag with the largest sum of input times decoded over both bursts, only
        // in channel 0.
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    EXPECT_LE(std::abs(best), 1) << "the clicks decode " << best << " samples from their time";

    // Sound shorter than the delay still makes a track, of silence.
    const std::vector<uint8_t> brief(size_t(c.channels) * 2 * 50, 0x10);
    // 50 sample frames is below the delay, yet the writer must still produce at least one block.
    EXPECT_GT(ReadKind5(WriteLayer3Track(format, brief)).blockCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Streams, Kind5Tracks,
                         testing::Values(StreamCase{44100, 2, 1152}, StreamCase{22050, 1, 576},
                                         StreamCase{8000, 1, 576}),
                         [](const auto& info) {
                             // Gives test names such as 44100Hz2ch.
                             return std::to_string(info.param.rate) + "Hz" +
                                    std::to_string(info.param.channels) + "ch";
                         });

TEST(Layer3Driver, WritesOnlyWholeFramesThatFit) {
    const WaveFormat format = WaveFormat::Pcm(1, 22050, 16);
    const std::vector<uint8_t> bytes = WriteLayer3Track(format, TestSignal(format, 1.0));
    const Kind5Track track = ReadKind5(bytes);
    CodecManager m;
    m.Register(std::make_unique<Layer3Driver>());
    const auto pcm = format.ToBytes();
    auto stream = m.OpenStream(nullptr, Layer3Record(track.coded), pcm);
    ASSERT_NE(stream, nullptr);
    const auto block = track.Block(0);
    // At 22050 Hz mono a frame decodes to 1152 bytes; the call is told 3 * 1152 + 1000 bytes, and
    // 16 more bytes past that guard against overruns.
    std::vector<uint8_t> out(3 * 1152 + 1000 + 16, 0xEE);  // room for 3.87 frames of 576 samples
    uint32_t used = 0, produced = 0;
    ASSERT_TRUE(stream->Convert(block.data(), uint32_t(block.size()), out.data(), 3 * 1152 + 1000,
                                kConvertBlockAlign, used, produced));
    // A fourth frame would need 1152 bytes and only 1000 remain, so the driver writes three frames
    // and nothing partial.
    EXPECT_EQ(produced, 3u * 1152);
    const auto frames = FindLayer3Frames(block);
    ASSERT_GT(frames.size(), 3u);
    // used stops at the first unconverted frame, so the caller can resume from there.
    EXPECT_EQ(used, frames[3].offset) << "the source up to the first frame that did not fit";
    // The byte after the third frame and the first guard byte are untouched.
    EXPECT_EQ(out[3 * 1152], 0xEE);
    EXPECT_EQ(out[3 * 1152 + 1000], 0xEE);
}

TEST(Layer3Driver, OpensOnlyTo16BitPcmOfTheStreamsRateAndChannels) {
    WaveFormat coded;
    coded.wFormatTag = kWaveFormatMpegLayer3;
    coded.nChannels = 2;
    coded.nSamplesPerSec = 44100;
    coded.nAvgBytesPerSec = 16000;
    // Only the fields the record builder and the driver read are set; the rest keep WaveFormat's
    // defaults.
    coded.nBlockAlign = 1;
    const auto codedRecord = Layer3Record(coded);
    struct Case {
        WaveFormat pcm;
        bool opens;
    };
    // Only the first row matches the coded channels and rate at 16 bits; each other row changes
    // one of these.
    const Case cases[] = {
        {WaveFormat::Pcm(2, 44100, 16), true},
        {WaveFormat::Pcm(1, 44100, 16), false},
        {WaveFormat::Pcm(2, 22050, 16), false},
        {WaveFormat::Pcm(2, 44100, 8), false},
    };
    for (const Case& k : cases) {
        CodecManager m;
        m.Register(std::make_unique<Layer3Driver>());
        const auto pcm = k.pcm.ToBytes();
        EXPECT_EQ(m.OpenStream(nullptr, codedRecord, pcm) != nullptr, k.opens)
            << k.pcm.nChannels << " channels, " << k.pcm.nSamplesPerSec << " Hz, "
            << k.pcm.wBitsPerSample << " bits";
        // With source and destination swapped, no stream opens for any PCM format.
        EXPECT_EQ(m.OpenStream(nullptr, pcm, codedRecord), nullptr) << "the driver does not encode";
    }
}

TEST(Layer3TrackLayout, GroupsFramesAndWritesTheOffsetTable) {
    // Frames of 72 bytes whose second byte of payload numbers them.
    std::vector<std::vector<uint8_t>> frames;
    // Byte 5 of each frame holds its index, so a block's content shows which frames it got.
    for (uint8_t i = 0; i < 6; ++i) {
        frames.push_back(SilentFrame(0x18));
        frames.back()[5] = i;
    }
    WaveFormat coded;
    coded.wFormatTag = kWaveFormatMpegLayer3;
    // Two frames per block: blocks of 2, 3 and 1 frames, since every block after the first takes
    // one more.
    const auto t = LayOutLayer3Track(WaveFormat::Pcm(1, 8000, 16), coded, 2, frames);
    const Kind5Track k = ReadKind5(t);
    EXPECT_EQ(k.framesPerBlock, 2);
    ASSERT_EQ(k.blockCount, 3);
    // 2 * 72 = 144, then 3 * 72 = 216 more to 360, then 72 to 432, which is also the closing
    // entry.
    EXPECT_EQ(k.offsets, (std::vector<int32_t>{0, 144, 360, 432})) << "2, 3, then the 1 frame left";
    EXPECT_EQ(k.dataBytes, 432);
    // 52 fixed bytes include the first and closing offsets; the 12 are the three other table
    // entries.
    EXPECT_EQ(t.size(), 52u + 12 + 432);
    // The last block starts with frame 5, the one frame left over.
    EXPECT_EQ(k.Block(2)[5], 5);
    // framesPerBlock is ceil(rate / samplesPerFrame): 48000 / 1152 = 41.7 gives 42.
    EXPECT_EQ(Layer3FramesPerBlock(44100, 1152), 39);
    EXPECT_EQ(Layer3FramesPerBlock(8000, 576), 14);
    EXPECT_EQ(Layer3FramesPerBlock(48000, 1152), 42);
}

TEST(Layer3TrackWriter, RefusesWhatItCannotEncode) {
    const std::vector<uint8_t> some(400, 0);
    // Empty input, 8-bit samples and three channels are each refused.
    EXPECT_THROW(WriteLayer3Track(WaveFormat::Pcm(1, 22050, 16), {}), std::invalid_argument);
    EXPECT_THROW(WriteLayer3Track(WaveFormat::Pcm(1, 22050, 8), some), std::invalid_argument);
    EXPECT_THROW(WriteLayer3Track(WaveFormat::Pcm(3, 22050, 16), some), std::invalid_argument);
    // Two bytes are less than one four-byte stereo sample frame, so this is refused as well.
    EXPECT_THROW(WriteLayer3Track(WaveFormat::Pcm(2, 22050, 16), std::span(some).first(2)),
                 std::invalid_argument);
}

}  // namespace
}  // namespace recplay
