// The decoder over the two wave kinds: plain (kind 1) and zlib-packed in 100000-byte pieces
// (kind 2). Tracks are written from known samples and must decode back to exactly those
// samples from any seek time, in chunks of the sizes playback relies on, never reading past
// the track; damaged tracks are refused or end early, never overrun a chunk.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "audio/audiofixtures.h"
#include "audio/audiotrack.h"
#include "audio/audiotrackdecoder.h"
#include "container/playerfile.h"
#include "platform/codecmanager.h"
#include "video/recordingopen.h"
#include "writer/audiotrackwriter.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"
#include "writer/zlibencoder.h"

namespace recplay {
namespace {

using testing::DecodeAll;
using testing::MessageRecorder;
using testing::Pattern;
using testing::PlacedTrack;
using testing::Tail;
using testing::TempFile;

// akWave is written plain. Every other kind goes to the packed writer, and the callers pass only
// akWave or akPackedWave.
std::vector<uint8_t> TrackOfKind(int32_t kind, const WaveFormat& format,
                                 const std::vector<uint8_t>& pcm) {
    return kind == akWave ? WriteWaveTrack(format, pcm) : WritePackedWaveTrack(format, pcm);
}

// A kind 2 track from wave-file pieces of any sizes (the writer only makes 100000-byte ones).
std::vector<uint8_t> PackedTrackOfPieces(const std::vector<std::vector<uint8_t>>& pieces) {
    // The layout is a 32-bit piece count, then for each piece a 32-bit packed length followed by
    // its zlib data at level 6. This lets tests make pieces of sizes the writer never produces,
    // such as 43 or 100001 bytes.
    std::vector<uint8_t> track(4);
    StoreInt32(track.data(), static_cast<int32_t>(pieces.size()));
    for (const auto& piece : pieces) {
        const auto packed = ZlibCompress(piece, 6);
        uint8_t length[4];
        StoreInt32(length, static_cast<int32_t>(packed.size()));
        track.insert(track.end(), length, length + 4);
        track.insert(track.end(), packed.begin(), packed.end());
    }
    return track;
}

// The wave file of pcm, cut at the given wave-file offsets.
std::vector<std::vector<uint8_t>> WavePieces(const WaveFormat& format,
                                             const std::vector<uint8_t>& pcm,
                                             const std::vector<size_t>& cuts) {
    // The cuts are offsets into the whole wave file, header included, and must rise and lie within
    // it. With cuts {100000}, the first piece is 100000 bytes, of which 99956 are samples after
    // the 44-byte header.
    const auto header = WaveFileHeader(format, static_cast<uint32_t>(pcm.size()));
    std::vector<uint8_t> wave(header.begin(), header.end());
    wave.insert(wave.end(), pcm.begin(), pcm.end());
    std::vector<std::vector<uint8_t>> pieces;
    size_t from = 0;
    for (size_t cut : cuts) {
        pieces.emplace_back(wave.begin() + from, wave.begin() + cut);
        from = cut;
    }
    pieces.emplace_back(wave.begin() + from, wave.end());
    return pieces;
}

struct SeekCase {
    const char* name;
    WaveFormat format;
    int64_t pcmBytes;
    int64_t seekMs;
    // expectedOffset is the seek time's byte position, rounded down to whole frames and capped at
    // pcmBytes.
    int64_t expectedOffset;  // the sample byte decoding must start at
};

// 8000 samples × 2 bytes = 16000 bytes per second, 16 per millisecond.
const WaveFormat kMono16 = WaveFormat::Pcm(1, 8000, 16);     // 16000 bytes/s, 16 bytes/ms
const WaveFormat kMono8 = WaveFormat::Pcm(1, 11025, 8);      // 11025 bytes/s
const WaveFormat kStereo16 = WaveFormat::Pcm(2, 11025, 16);  // 44100 bytes/s, 4-byte frames

// Worked values: 1015 ms × 16 = 16240. Block 0 holds wave bytes up to 100000, which is sample
// bytes below 99956, so 6247 ms (99952) is still in block 0 and 6248 ms (99968) is in block 1.
// 268436 × 16000 = 4294976000 exceeds 2^32, so the product needs 64 bits, and the result is capped
// at 1200000. For 8-bit mono the offset comes out even: 11 → 10, 33 → 32, 11025 → 11024. For
// stereo it is a multiple of 4: 882 → 880.
const SeekCase kSeekCases[] = {
    {"start", kMono16, 1200000, 0, 0},
    {"one millisecond", kMono16, 1200000, 1, 16},
    {"inside block 0", kMono16, 1200000, 1015, 16240},
    {"last bytes of block 0", kMono16, 1200000, 6247, 99952},
    {"first bytes of block 1", kMono16, 1200000, 6248, 99968},
    {"a chunk boundary", kMono16, 1200000, 30000, 480000},
    {"the last sample", kMono16, 1200000, 74999, 1199984},
    {"the end", kMono16, 1200000, 75000, 1200000},
    {"past the end", kMono16, 1200000, 80000, 1200000},
    {"a byte product past 32 bits", kMono16, 1200000, 268436, 1200000},
    {"odd byte count rounds down to even", kMono8, 441000, 1, 10},
    {"odd product rounds down", kMono8, 441000, 3, 32},
    {"one second of 8-bit", kMono8, 441000, 1000, 11024},
    {"whole 4-byte frames", kStereo16, 1764000, 20, 880},
    {"one second of stereo", kStereo16, 1764000, 1000, 44100},
    {"deep into a stereo track", kStereo16, 1764000, 33333, 1469984},
};

// Every seek case runs on a fresh decoder for both kinds. The format read from the track must
// equal the one written, and decoding must give exactly the pattern bytes from expectedOffset to
// the end.
TEST(WaveTracks, DecodeToTheSourcePcmFromAnySeekTime) {
    CodecManager codecs;
    for (const int32_t kind : {akWave, akPackedWave}) {
        for (const SeekCase& c : kSeekCases) {
            SCOPED_TRACE(std::string("kind ") + std::to_string(kind) + ": " + c.name);
            const auto pcm = Pattern(0, static_cast<uint64_t>(c.pcmBytes));
            PlacedTrack placed(TrackOfKind(kind, c.format, pcm));
            AudioTrackDecoder decoder(codecs);
            ASSERT_TRUE(
                decoder.OpenTrack(placed.file.Path(), kind, placed.trackPos, placed.trackEnd));
            EXPECT_EQ(decoder.OutputFormat(), c.format);
            decoder.SetSeekMs(c.seekMs);
            EXPECT_EQ(DecodeAll(decoder), Tail(pcm, c.expectedOffset));
            // Once the end is reached nothing more comes until the next seek.
            EXPECT_FALSE(decoder.DecodeNext().has_value());
        }
    }
}

// Chunks are built from all three tests that check sizes. Kind 1 takes 30 seconds' worth of bytes.
// Kind 2 takes the whole 100000-byte blocks that fit in 30 seconds of wave bytes, at least one.
// Here 30 seconds is 1323000 sample bytes, or 1323044 wave bytes: 13 blocks (1300000) fit, 14 do
// not. The second chunk is the remaining 1764044 − 1300000 = 464044.
TEST(WaveTracks, ChunksHoldThirtySecondsOrWholePackedBlocks) {
    CodecManager codecs;
    // 44100 bytes per second: 40 seconds of samples.
    const WaveFormat format = WaveFormat::Pcm(1, 22050, 16);
    const auto pcm = Pattern(7, 1764000);
    struct Expected {
        int32_t kind;
        std::vector<size_t> chunks;
    } const cases[] = {
        // Kind 1: 30 × 44100 bytes, then exactly what is left before the track's end.
        {akWave, {1323000, 441000}},
        // Kind 2: 30 seconds span 13 whole blocks; the first loses the 44 header bytes.
        {akPackedWave, {1300000 - 44, 1764044 - 1300000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        PlacedTrack placed(TrackOfKind(c.kind, format, pcm));
        AudioTrackDecoder decoder(codecs);
        ASSERT_TRUE(
            decoder.OpenTrack(placed.file.Path(), c.kind, placed.trackPos, placed.trackEnd));
        std::vector<size_t> sizes;
        // The first decode after opening starts at time 0 without any SetSeekMs.
        EXPECT_EQ(DecodeAll(decoder, &sizes), pcm);
        EXPECT_EQ(sizes, c.chunks);
    }
}

// A seek to 1000 ms puts the position at 16000. After one chunk, the two negative seeks must not
// move it, so the rest starts at 16000 plus the first chunk's size.
TEST(WaveTracks, NegativeSeekTimesLeaveThePositionAlone) {
    CodecManager codecs;
    const auto pcm = Pattern(3, 1200000);
    for (const int32_t kind : {akWave, akPackedWave}) {
        SCOPED_TRACE(kind);
        PlacedTrack placed(TrackOfKind(kind, kMono16, pcm));
        AudioTrackDecoder decoder(codecs);
        ASSERT_TRUE(decoder.OpenTrack(placed.file.Path(), kind, placed.trackPos, placed.trackEnd));
        decoder.SetSeekMs(1000);
        const auto first = decoder.DecodeNext();
        ASSERT_TRUE(first.has_value());
        decoder.SetSeekMs(-1);
        decoder.SetSeekMs(-25000);
        // Decoding goes on where the first chunk ended.
        EXPECT_EQ(DecodeAll(decoder), Tail(pcm, 16000 + static_cast<int64_t>(first->size())));
    }
}

// One chunk moves the position to 480000, which is 30 s at 16000 bytes per second. After a seek an
// hour past the end, repeated decodes stay empty. A later seek to 60000 ms gives 60 × 16000 =
// 960000 onward.
TEST(WaveTracks, ASeekPastTheEndGivesNothingAndAPackedSeekStaysPending) {
    CodecManager codecs;
    const auto pcm = Pattern(5, 1200000);  // 75 seconds at 16000 bytes per second
    for (const int32_t kind : {akWave, akPackedWave}) {
        SCOPED_TRACE(kind);
        PlacedTrack placed(TrackOfKind(kind, kMono16, pcm));
        AudioTrackDecoder decoder(codecs);
        ASSERT_TRUE(decoder.OpenTrack(placed.file.Path(), kind, placed.trackPos, placed.trackEnd));
        ASSERT_TRUE(decoder.DecodeNext().has_value());  // the position now stands at 30 s
        decoder.SetSeekMs(3600000);
        EXPECT_FALSE(decoder.DecodeNext().has_value());
        // Kind 1 has moved past the end; kind 2's seek is still pending: neither resumes at 30 s.
        EXPECT_FALSE(decoder.DecodeNext().has_value());
        EXPECT_FALSE(decoder.DecodeNext().has_value());
        decoder.SetSeekMs(60000);
        EXPECT_EQ(DecodeAll(decoder), Tail(pcm, 960000));
    }
}

// The track starts with its 32-bit length, so each wave-header offset is shifted by 4. The RIFF,
// format and data lengths are set to 7, 40 and 0x7FFFFFFF, yet all 3000 pattern bytes still decode
// from byte 44.
TEST(WaveTracks, SamplesStartAtByte44WhateverTheHeaderLengthsSay) {
    CodecManager codecs;
    const auto pcm = Pattern(31, 3000);
    auto track = WriteWaveTrack(kMono16, pcm);
    StoreInt32(&track[4 + 4], 7);            // the RIFF chunk's length
    StoreInt32(&track[4 + 16], 40);          // the format chunk's length
    StoreInt32(&track[4 + 40], 0x7FFFFFFF);  // the data chunk's length
    PlacedTrack placed(track);
    AudioTrackDecoder decoder(codecs);
    ASSERT_TRUE(decoder.OpenTrack(placed.file.Path(), akWave, placed.trackPos, placed.trackEnd));
    EXPECT_EQ(DecodeAll(decoder), pcm);
}

// 800 sample bytes plus the 44-byte header fit in one block, so the count field reads 1. A seek to
// 25 ms × 16 = 400 returns the second half.
TEST(PackedWave, OneBlockHoldsBothTheHeaderAndAllSamples) {
    CodecManager codecs;
    const auto pcm = Pattern(37, 800);
    const auto track = WritePackedWaveTrack(kMono16, pcm);
    ASSERT_EQ(LoadInt32(track.data()), 1);
    PlacedTrack placed(track);
    AudioTrackDecoder decoder(codecs);
    ASSERT_TRUE(
        decoder.OpenTrack(placed.file.Path(), akPackedWave, placed.trackPos, placed.trackEnd));
    EXPECT_EQ(DecodeAll(decoder), pcm);
    decoder.SetSeekMs(25);
    EXPECT_EQ(DecodeAll(decoder), Tail(pcm, 400));
}

// Each of these kinds is refused without a message and leaves nothing to decode. After a
// successful kind 1 open, a failed open of a missing path also leaves DecodeNext empty, so the
// failed open drops the track that was open before.
TEST(WaveTracks, OnlyTheFourCodingKindsOpen) {
    CodecManager codecs;
    MessageRecorder messages;
    PlacedTrack placed(WriteWaveTrack(kMono16, Pattern(0, 1000)));
    AudioTrackDecoder decoder(codecs);
    for (const int32_t kind : {0, 3, 4, 7, -1, 8}) {
        SCOPED_TRACE(kind);
        EXPECT_FALSE(decoder.OpenTrack(placed.file.Path(), kind, placed.trackPos, placed.trackEnd));
        EXPECT_FALSE(decoder.DecodeNext().has_value());
    }
    EXPECT_TRUE(messages.texts.empty());
    // The same bytes open as kind 1, and a missing file opens as nothing.
    EXPECT_TRUE(decoder.OpenTrack(placed.file.Path(), akWave, placed.trackPos, placed.trackEnd));
    EXPECT_FALSE(decoder.OpenTrack(placed.file.Path() + ".missing", akWave, placed.trackPos,
                                   placed.trackEnd));
    EXPECT_FALSE(decoder.DecodeNext().has_value());
}

// Each damage edits a copy of the good track. For kind 1 the wave starts at track byte 4, so the
// format's tag, channel count, byte rate, block align and bits per sample sit at 24, 26, 32, 36
// and 38. For kind 2, byte 0 is the block count, byte 4 is block 0's packed length, and byte 8
// starts its zlib data. trackEndCut 1 ends the span one byte early, so the last byte lies outside
// it.
TEST(WaveTracks, DamagedTracksAreRefusedSilently) {
    const std::vector<uint8_t> pcm = Pattern(11, 250000);
    const auto wave = WriteWaveTrack(kMono16, pcm);
    const auto packed = WritePackedWaveTrack(kMono16, pcm);  // three blocks
    auto setInt32 = [](int at, int32_t v) {
        return [=](std::vector<uint8_t>& t) { StoreInt32(&t[size_t(at)], v); };
    };
    auto setInt16 = [](int at, int16_t v) {
        return [=](std::vector<uint8_t>& t) { StoreInt16(&t[size_t(at)], v); };
    };
    auto keep = [](std::vector<uint8_t>&) {};
    struct Case {
        const char* name;
        int32_t kind;
        std::vector<uint8_t> track;
        std::function<void(std::vector<uint8_t>&)> damage;
        int64_t trackEndCut = 0;  // bytes of the track left outside [trackPos, trackEnd)
    } const cases[] = {
        // Kind 1: the length field and the wave format at track bytes 24 … 39.
        {"wave shorter than its header", akWave, wave, setInt32(0, 43)},
        {"wave longer than the track", akWave, wave, setInt32(0, int32_t(wave.size()) - 3)},
        {"wave cut by the track's end", akWave, wave, keep, 1},
        {"not PCM", akWave, wave, setInt16(24, 3)},
        {"no channels", akWave, wave, setInt16(26, 0)},
        {"nine channels", akWave, wave, setInt16(26, 9)},
        {"24-bit samples", akWave, wave, setInt16(38, 24)},
        {"no byte rate", akWave, wave, setInt32(32, 0)},
        {"block align of another shape", akWave, wave, setInt16(36, 3)},
        {"too few bytes for a length", akWave, {1, 2}, keep},
        // Kind 2: the block count, the length fields, block 0's content.
        {"no blocks", akPackedWave, packed, setInt32(0, 0)},
        {"negative block count", akPackedWave, packed, setInt32(0, -1)},
        {"more blocks than the track holds", akPackedWave, packed, setInt32(0, 4)},
        {"negative packed length", akPackedWave, packed, setInt32(4, -1)},
        {"packed length over 125000", akPackedWave, packed, setInt32(4, 125001)},
        {"last block cut by the track's end", akPackedWave, packed, keep, 1},
        {"block 0 damaged", akPackedWave, packed, [](std::vector<uint8_t>& t) { t[8] ^= 0xFF; }},
        {"block 0 shorter than a wave header", akPackedWave, PackedTrackOfPieces({Pattern(0, 43)}),
         keep},
        {"block 0 over 100000 bytes", akPackedWave,
         PackedTrackOfPieces(WavePieces(kMono16, pcm, {100001})), keep},
        {"block 0 with a bad format", akPackedWave,
         PackedTrackOfPieces(WavePieces(WaveFormat::Pcm(1, 8000, 12), pcm, {100000})), keep},
    };
    CodecManager codecs;
    MessageRecorder messages;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto track = c.track;
        c.damage(track);
        PlacedTrack placed(track);
        AudioTrackDecoder decoder(codecs);
        EXPECT_FALSE(decoder.OpenTrack(placed.file.Path(), c.kind, placed.trackPos,
                                       placed.trackEnd - c.trackEndCut));
        EXPECT_FALSE(decoder.DecodeNext().has_value());
    }
    EXPECT_TRUE(messages.texts.empty());

    // A track that does not lie inside the file.
    PlacedTrack placed(wave);
    // The file holds kAfter bytes after the track. The spans tried are a negative start, an end
    // one byte past the file, an empty span, and a span starting at the file's end.
    const int64_t fileSize = placed.trackEnd + PlacedTrack::kAfter;
    const std::pair<int64_t, int64_t> spans[] = {{-1, placed.trackEnd},
                                                 {placed.trackPos, fileSize + 1},
                                                 {placed.trackPos, placed.trackPos},
                                                 {fileSize, fileSize + 4}};
    AudioTrackDecoder decoder(codecs);
    for (const auto& [pos, end] : spans)
        EXPECT_FALSE(decoder.OpenTrack(placed.file.Path(), akWave, pos, end));
}

// Cuts at 100000, 210000 and 310000 make block 1 110000 bytes, more than a block may inflate to. A
// seek to 7000 ms, byte 112000, lies past block 0's 99956 sample bytes and finds nothing. A seek
// to 1000 ms, byte 16000, still lies in block 0.
TEST(PackedWave, ABlockInflatingPastItsPieceEndsTheTrack) {
    // Block 1 inflates to 110000 bytes: the chunk keeps block 0, and nothing follows it.
    const auto pcm = Pattern(13, 400000);
    PlacedTrack placed(PackedTrackOfPieces(WavePieces(kMono16, pcm, {100000, 210000, 310000})));
    CodecManager codecs;
    AudioTrackDecoder decoder(codecs);
    ASSERT_TRUE(
        decoder.OpenTrack(placed.file.Path(), akPackedWave, placed.trackPos, placed.trackEnd));
    const auto chunk = decoder.DecodeNext();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(*chunk, std::vector<uint8_t>(pcm.begin(), pcm.begin() + 100000 - 44));
    EXPECT_FALSE(decoder.DecodeNext().has_value());
    // A seek into that block finds nothing either; block 0 still plays.
    decoder.SetSeekMs(7000);
    EXPECT_FALSE(decoder.DecodeNext().has_value());
    decoder.SetSeekMs(1000);
    EXPECT_EQ(DecodeAll(decoder),
              std::vector<uint8_t>(pcm.begin() + 16000, pcm.begin() + 100000 - 44));
}

// 999956 + 44 = 1000000 wave bytes, which is ten blocks. At 16000 bytes per second, 30 seconds is
// 480044 wave bytes, so four blocks (400000) make a chunk.
TEST(PackedWave, ADamagedBlockLosesItsChunkAndDecodingGoesOnAfterIt) {
    // Four blocks per chunk at 16000 bytes per second; block 5 lies in the second chunk.
    const auto pcm = Pattern(17, 999956);  // a wave file of exactly ten blocks
    auto track = WritePackedWaveTrack(kMono16, pcm);
    size_t at = 4;
    // Starting after the 4-byte count, each step skips one block's 4-byte length and its packed
    // bytes. After five steps, at points at block 5's length field, and byte 10 of its zlib data
    // is flipped.
    for (int block = 0; block < 5; ++block) at += 4 + size_t(LoadInt32(&track[at]));
    track[at + 4 + 10] ^= 0x55;
    PlacedTrack placed(track);
    CodecManager codecs;
    AudioTrackDecoder decoder(codecs);
    ASSERT_TRUE(
        decoder.OpenTrack(placed.file.Path(), akPackedWave, placed.trackPos, placed.trackEnd));
    auto chunk = decoder.DecodeNext();
    ASSERT_TRUE(chunk.has_value());
    EXPECT_EQ(*chunk, std::vector<uint8_t>(pcm.begin(), pcm.begin() + 400000 - 44));
    // The chunk that held blocks 4 and 5 yields nothing, so block 4's intact samples are lost with
    // it.
    EXPECT_FALSE(decoder.DecodeNext().has_value());
    // The next chunk starts with block 6, right after the damaged one.
    EXPECT_EQ(DecodeAll(decoder), Tail(pcm, 600000 - 44));
}

// The expected sizes are one block each: 99956, 100000, and the rest, 250044 − 200000 = 50044.
TEST(PackedWave, SlowTracksTakeOneBlockPerChunk) {
    // 2000 bytes per second: 30 seconds are 60000 bytes, less than one block.
    const WaveFormat slow = WaveFormat::Pcm(1, 2000, 8);
    const auto pcm = Pattern(19, 250000);
    PlacedTrack placed(WritePackedWaveTrack(slow, pcm));
    CodecManager codecs;
    AudioTrackDecoder decoder(codecs);
    ASSERT_TRUE(
        decoder.OpenTrack(placed.file.Path(), akPackedWave, placed.trackPos, placed.trackEnd));
    std::vector<size_t> sizes;
    EXPECT_EQ(DecodeAll(decoder, &sizes), pcm);
    EXPECT_EQ(sizes, (std::vector<size_t>{99956, 100000, 50044}));
    // 60000 ms × 2 bytes per millisecond = 120000 sample bytes. The first chunk after the seek is
    // the rest of block 1: 200000 − 120044 = 79956.
    decoder.SetSeekMs(60000);  // wave byte 120044: block 1
    sizes.clear();
    EXPECT_EQ(DecodeAll(decoder, &sizes), Tail(pcm, 120000));
    EXPECT_EQ(sizes, (std::vector<size_t>{79956, 50044}));
}

// A one-frame 8 × 8 recording is written with the track placed before or after its frames. The
// decoder opens on the span and kind that LocateRecordings and OpenRecording read back from the
// file, not on values the test already knows, and must return the pattern unchanged.
TEST(WaveTracks, PlayFromTheRecordingsOfAPlayerFile) {
    const auto pcm = Pattern(23, 500000);
    for (const int32_t kind : {akWave, akPackedWave}) {
        for (const AudioPlacement placement :
             {AudioPlacement::BeforeFrames, AudioPlacement::AfterFrames}) {
            SCOPED_TRACE(std::to_string(kind) +
                         (placement == AudioPlacement::BeforeFrames ? " before" : " after"));
            RecordingOptions o;
            o.width = 8;
            o.height = 8;
            o.audioTrack = TrackOfKind(kind, kMono16, pcm);
            o.audioPlacement = placement;
            o.audioKind = kind;
            RecordingWriter writer(o);
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            writer.AddFrame(picture, {});
            const auto bytes =
                MakeSingleRecordingPlayerFile(std::vector<uint8_t>(2000, 0x90), writer);
            TempFile file(bytes);

            FileStream stream;
            ASSERT_TRUE(stream.Open(file.Path()));
            auto layout = LocateRecordings(stream);
            ASSERT_TRUE(layout.ok()) << layout.error();
            auto opened = OpenRecording(stream, layout->catalog[0], MakeProtection(*layout, ""));
            ASSERT_TRUE(opened.ok()) << opened.error();
            ASSERT_TRUE(opened->audio.audioStart.has_value());
            const int32_t storedKind =
                opened->state.playerSettings.Get(PlayerSettings::kAudioCodingKind);
            EXPECT_EQ(storedKind, kind);

            CodecManager codecs;
            AudioTrackDecoder decoder(codecs);
            ASSERT_TRUE(decoder.OpenTrack(file.Path(), storedKind, *opened->audio.audioStart,
                                          opened->audio.audioLimit));
            EXPECT_EQ(DecodeAll(decoder), pcm);
        }
    }
}

// The UI side alternates plain and packed tracks on one decoder while the sound thread calls
// DecodeNext in a loop. A chunk counts as foreign unless it is at least 16 bytes long, its first
// 16 bytes are found in pcm, and the whole chunk matches from there. A chunk mixing two tracks or
// two positions would fail this check.
TEST(WaveTracks, TheUiThreadMayCloseAndReopenWhileTheSoundThreadDecodes) {
    const auto pcm = Pattern(29, 600000);
    PlacedTrack plain(WriteWaveTrack(kMono16, pcm));
    PlacedTrack packed(WritePackedWaveTrack(kMono16, pcm));
    CodecManager codecs;
    AudioTrackDecoder decoder(codecs);
    std::atomic<bool> stop{false};
    std::atomic<int> chunks{0};
    std::atomic<int> foreign{0};
    std::thread sound([&] {
        while (!stop) {
            auto chunk = decoder.DecodeNext();
            if (!chunk) continue;
            // Every chunk is a run of the track's samples, from wherever some seek put it.
            const auto at = chunk->size() < 16 ? pcm.end()
                                               : std::search(pcm.begin(), pcm.end(), chunk->begin(),
                                                             chunk->begin() + 16);
            if (at == pcm.end() || size_t(pcm.end() - at) < chunk->size() ||
                !std::equal(chunk->begin(), chunk->end(), at))
                ++foreign;
            ++chunks;
        }
    });
    for (int i = 0; i < 100; ++i) {
        const PlacedTrack& t = i % 2 == 0 ? plain : packed;
        decoder.OpenTrack(t.file.Path(), i % 2 == 0 ? akWave : akPackedWave, t.trackPos,
                          t.trackEnd);
        // Seeks stay below 30000 ms. For example, i = 50 gives 4850 ms.
        decoder.SetSeekMs(i * 97 % 30000);
        EXPECT_EQ(decoder.OutputFormat(), kMono16);
        // The 25 iterations i = 1, 5, …, 97 each wait up to ten seconds for a new chunk, which is
        // where the minimum of 25 chunks checked below comes from.
        if (i % 4 == 1) {
            // Now and then the sound thread is let through before the next change.
            const int before = chunks;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (chunks == before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        // Closing on i = 0, 3, 6, … can happen while the sound thread is inside DecodeNext. Any
        // chunk it still returns must be a run of pcm.
        if (i % 3 == 0) decoder.CloseTrack();
    }
    stop = true;
    sound.join();
    EXPECT_GE(chunks.load(), 25);
    EXPECT_EQ(foreign.load(), 0);
}

}  // namespace
}  // namespace recplay
