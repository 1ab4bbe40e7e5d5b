// Recordings written into a file as they are made: the same bytes as the memory writer's,
// a readable prefix on disk after every flush, and the sinks they go through.

#include <gtest/gtest.h>

#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "container/formatconstants.h"
#include "platform/stream.h"
#include "recordwalker.h"
#include "testpictures.h"
#include "video/fixtures.h"
#include "writer/audiotrackwriter.h"
#include "writer/byteappend.h"
#include "writer/bitmapencoder.h"
#include "writer/bytesink.h"
#include "writer/cursorshapes.h"
#include "writer/layer3trackwriter.h"
#include "writer/recordingparts.h"
#include "writer/recordingstreamwriter.h"

namespace recplay {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 96, kHeight = 64, kFrames = 40;

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

QImage Picture(int k) {
    QImage image = test::MixedPicture(kWidth, kHeight);
    QPainter p(&image);
    p.fillRect(k * 5 % 80, 8 + k % 3, 14, 10, QColor(250, 200 - k, 0));
    return image;
}

RecordingOptions Options() {
    RecordingOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.frameInterval = 50;
    o.keyFrameInterval = 7;
    o.protection = ProtectionMode::Password;
    o.password = "pw";
    o.clicks = {{1, 5, 6, "2"}};
    return o;
}

// Frames of both kinds: whole pictures with cursor samples, and explicit tiles.
void AddFrame(int k, auto& writer) {
    const CursorSample cursor{k, 2 * k, k == 0 ? MakeArrowCursor() : k == 9 ? MakeTextCursor() : QImage()};
    if (k % 4 == 3)
        writer.AddFrameTiles(cursor, {{QRect(10, 10, 8, 8), Picture(k).copy(10, 10, 8, 8)}});
    else
        writer.AddFrame(Picture(k), cursor);
}

// A tone, interleaved over the channels.
std::vector<int16_t> Tone(int rate, int channels, double seconds) {
    std::vector<int16_t> s(static_cast<size_t>(rate * seconds) * channels);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(9000 * std::sin(double(i / channels) * 0.05 * (1 + i % channels)));
    return s;
}

TEST(RecordingStreamWriter, WritesTheBytesTheMemoryWriterWrites) {
    const struct {
        const char* name;
        SoundCoding coding;
        int rate, channels;
        double seconds;
    } cases[] = {
        {"no sound", SoundCoding::None, 0, 0, 0},
        {"layer3", SoundCoding::Layer3, 22050, 1, 2.3},
        // Over two packed pieces, so that pieces are spilled before the end.
        {"packed", SoundCoding::Packed, 44100, 2, 0.9},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<uint8_t> program = testing::ProgramImage(3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = fs::path(dir.path().toStdString()) / c.name;
        const std::vector<int16_t> pcm = Tone(c.rate, c.channels, c.seconds);
        {
            FileSink out(path.string());
            out.Write(program);
            const auto spill = FileSink::Unnamed(dir.path().toStdString(), "spill");
            RecordingStreamWriter writer(Options(), out,
                                         {c.coding, c.channels, c.rate, spill.get()});
            // The sound comes in uneven pieces between the frames.
            size_t at = 0;
            for (int k = 0; k < kFrames; ++k) {
                AddFrame(k, writer);
                if (k == 3) writer.AddClick({3, 40, 41, "3"});
                const size_t n = std::min(pcm.size() - at, size_t(777 * (k % 5 + 1)) * c.channels);
                writer.AddSound(std::span(pcm).subspan(at, n));
                at += n;
            }
            writer.AddSound(std::span(pcm).subspan(at));
            writer.Finish();
        }

        // The same recording in memory, its clicks and whole sound track given at once.
        RecordingOptions all = Options();
        all.clicks.push_back({3, 40, 41, "3"});
        RecordingWriter memory(all);
        for (int k = 0; k < kFrames; ++k) AddFrame(k, memory);
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(pcm.data()),
                                             pcm.size() * 2);
        const WaveFormat format = WaveFormat::Pcm(uint16_t(c.channels), uint32_t(c.rate), 16);
        if (c.coding == SoundCoding::Layer3)
            memory.SetAudioTrack(WriteLayer3Track(format, bytes), AudioPlacement::AfterFrames, 5);
        if (c.coding == SoundCoding::Packed)
            memory.SetAudioTrack(WritePackedWaveTrack(format, bytes), AudioPlacement::AfterFrames, 2);
        std::vector<uint8_t> expected = program;
        AppendBytes(expected, memory.Finish(static_cast<int32_t>(program.size())));

        const std::vector<uint8_t> file = ReadFile(path);
        EXPECT_TRUE(file == expected) << file.size() << " bytes against " << expected.size();
        auto opened = testing::Open(file, 0, "pw");
        ASSERT_TRUE(opened);
        for (int k = 0; k < kFrames; ++k) {
            opened->Next();
            if (k % 4 == 3) continue;  // a frame of tiles
            EXPECT_EQ(testing::MaxChannelDifference(opened->State().frameBitmap,
                                                    QuantizeTo565(Picture(k))),
                      0)
                << "frame " << k;
        }
    }
}

// What a repair tool finds on disk when the writer stops between flushes: the recording's
// start, a frame stream whose header counts the flushed records, and those records. With
// the key frames the writer reports, an end makes it a whole recording again.
TEST(RecordingStreamWriter, WhatIsOnDiskAfterAFlushIsAReadablePrefix) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path path = fs::path(dir.path().toStdString()) / "partial";
    const std::vector<uint8_t> program = testing::ProgramImage(1000);
    FileSink out(path.string());
    out.Write(program);
    const auto spill = FileSink::Unnamed(dir.path().toStdString(), "spill");
    RecordingStreamWriter writer(Options(), out, {SoundCoding::Layer3, 2, 44100, spill.get()});
    const std::vector<int16_t> pcm = Tone(44100, 2, 0.5);
    for (const int flushedAt : {1, 9, 23}) {
        SCOPED_TRACE("flushed after " + std::to_string(flushedAt) + " frames");
        while (writer.FrameCount() < flushedAt) {
            AddFrame(writer.FrameCount(), writer);
            writer.AddSound(pcm);
        }
        writer.Flush();
        const std::vector<uint8_t> disk = ReadFile(path);
        ASSERT_EQ(int64_t(disk.size()), writer.RecordsEnd()) << "every whole record is on disk";
        EXPECT_EQ(writer.RecordingStart(), int64_t(program.size()));
        EXPECT_EQ(LoadInt32(&disk[program.size()]), 0) << "no audio track yet";
        const auto header = FrameStreamHeader::FromBytes(
            std::span(disk).subspan(size_t(writer.FrameStreamStart())).first<format::kStreamHeaderSize>());
        EXPECT_EQ(header.frameCount, flushedAt);
        EXPECT_GT(writer.SoundBytes(), 0);

        std::vector<uint8_t> repaired = disk;
        AppendBytes(repaired, RecordingEnd(Options(), writer.Frames().PictureProtection(),
                                           writer.Frames().KeyFrames(), {}, 0,
                                           static_cast<int32_t>(writer.RecordingStart())));
        auto opened = testing::Open(repaired, 0, "pw");
        ASSERT_TRUE(opened);
        ASSERT_EQ(opened->State().FrameCount(), flushedAt);
        opened->SeekTo(flushedAt - 1);
        opened->Next();
        EXPECT_EQ(testing::MaxChannelDifference(opened->State().frameBitmap,
                                                QuantizeTo565(Picture(flushedAt - 1))),
                  0);
    }
}

// Patches and reads that fall in the file, in the buffer or across both give what a byte
// buffer in memory gives; an unnamed spill leaves nothing in its folder.
TEST(ByteSink, AFileHoldsWhatMemoryHolds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    std::mt19937 rng(3);
    const auto bytes = [&](size_t n) {
        std::vector<uint8_t> b(n);
        for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    MemorySink memory;
    FileSink named(folder + "/named");
    const auto unnamed = FileSink::Unnamed(folder, "spill");
    std::vector<ByteSink*> sinks = {&memory, &named, unnamed.get()};
    // Small pieces, a piece larger than the buffer, then more small ones.
    for (const size_t n : {10u, 700000u, 500000u, 3u << 20, 5u, 900000u}) {
        const auto piece = bytes(n);
        for (ByteSink* s : sinks) s->Write(piece);
    }
    const int64_t size = memory.Size();
    for (const int64_t at : {int64_t{0}, int64_t{699990}, size - 950000, size - 7}) {
        const auto patch = bytes(at == size - 7 ? 7 : 100000);
        for (ByteSink* s : sinks) s->Patch(at, patch);
    }
    named.Flush();
    for (ByteSink* s : {static_cast<ByteSink*>(&named), static_cast<ByteSink*>(unnamed.get())}) {
        ASSERT_EQ(s->Size(), size);
        for (const int64_t at : {int64_t{0}, int64_t{1200000}, size - 1000100}) {
            std::vector<uint8_t> got(1000000), want(1000000);
            s->ReadAt(at, got);
            memory.ReadAt(at, want);
            EXPECT_TRUE(got == want) << "at " << at;
        }
        MemorySink copy;
        copy.WriteAllOf(*s);
        EXPECT_TRUE(copy.Bytes() == memory.Bytes());
    }
    EXPECT_TRUE(ReadFile(fs::path(folder) / "named") == memory.Bytes());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "only the named file";
}

}  // namespace
}  // namespace recplay
