// The end structures of player files written by the writer, read back, including the
// shapes a writer of ours does not make (both protection fields, an empty index, a click
// list flag other than 1).

#include "container/playerfile.h"

#include <gtest/gtest.h>

#include "container/textlines.h"
#include "platform/stream.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {
namespace {

std::vector<uint8_t> Program() { return std::vector<uint8_t>(3000, 0x90); }

RecordingWriter SmallRecording(ProtectionMode mode, bool clicks) {
    RecordingOptions o;
    o.width = 16;
    o.height = 8;
    o.protection = mode;
    o.keyNumber = 77;
    o.password = "pw";
    if (clicks) o.clicks = {{0, 1, 2, "2"}, {1, 3, 4, "x"}};
    RecordingWriter writer(o);
    QImage picture(16, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    writer.AddFrame(picture, {});
    writer.AddFrame(picture, {});
    return writer;
}

TEST(LocateRecordings, KeyNumberWinsWhenBothProtectionFieldsAreSet) {
    // Single recording: the password hash is added to a key-number trailer.
    auto single = MakeSingleRecordingPlayerFile(Program(), SmallRecording(ProtectionMode::KeyNumber, false));
    StoreInt32(&single[single.size() - 44 + 4], 12345);
    MemoryStream s1{std::span<const uint8_t>(single)};
    auto layout = LocateRecordings(s1);
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(layout->catalogMode, 0);
    EXPECT_EQ(layout->protectionMode, ProtectionMode::KeyNumber);
    EXPECT_EQ(layout->protectionValue, 77);
    ASSERT_EQ(layout->catalog.size(), 1u);
    EXPECT_EQ(layout->catalog[0].start, 3000);
    EXPECT_EQ(layout->catalog[0].end, int32_t(single.size()));

    // Several recordings: only the catalog trailer counts, and there too the key number wins.
    const auto bytes = SmallRecording(ProtectionMode::Password, false).Finish(0);
    const auto catalog = MakeCatalogPlayerFile(Program(), {{"A", bytes}, {"B", bytes}}, 5, 999);
    MemoryStream s2{std::span<const uint8_t>(catalog)};
    layout = LocateRecordings(s2);
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(layout->catalogMode, 1);
    EXPECT_EQ(layout->protectionMode, ProtectionMode::KeyNumber);
    EXPECT_EQ(layout->protectionValue, 5);
    EXPECT_EQ(layout->catalog[1].title, "B");
}

TEST(ReadTextBlocks, AnEmptyIndexAndClickListFlags) {
    auto file = MakeSingleRecordingPlayerFile(Program(), SmallRecording(ProtectionMode::None, true));
    const int64_t end = int64_t(file.size());
    auto read = [&](const std::vector<uint8_t>& bytes) {
        MemoryStream s{std::span<const uint8_t>(bytes)};
        auto tail = ReadRecordingTail(s, 3000, end);
        EXPECT_TRUE(tail.ok());
        return ReadTextBlocks(s, 3000, end, tail->settings);
    };
    auto blocks = read(file);
    ASSERT_TRUE(blocks.ok()) << blocks.error();
    EXPECT_EQ(SplitLines(blocks->keyFrameIndex), (TextLines{"0", "160"}));
    const TextLines clicks = SplitLines(blocks->clickList);
    ASSERT_EQ(clicks.size(), 16u);
    EXPECT_EQ(clicks[8], "1");
    EXPECT_EQ(clicks[11], "x");

    // A flag other than exactly 1 reads no click list, even though one is there.
    auto flagged2 = file;
    StoreInt32(&flagged2[size_t(end - 224 + 92)], 2);
    blocks = read(flagged2);
    ASSERT_TRUE(blocks.ok()) << blocks.error();
    EXPECT_TRUE(blocks->clickList.empty());
    EXPECT_EQ(SplitLines(blocks->keyFrameIndex).size(), 2u);

    // L1 = 0: the index is empty and takes only its length field.
    auto noIndex = MakeSingleRecordingPlayerFile(Program(), SmallRecording(ProtectionMode::None, false));
    StoreInt32(&noIndex[noIndex.size() - 228], 0);
    MemoryStream s{std::span<const uint8_t>(noIndex)};
    auto tail = ReadRecordingTail(s, 3000, int64_t(noIndex.size()));
    ASSERT_TRUE(tail.ok());
    blocks = ReadTextBlocks(s, 3000, int64_t(noIndex.size()), tail->settings);
    ASSERT_TRUE(blocks.ok()) << blocks.error();
    EXPECT_TRUE(blocks->keyFrameIndex.empty());
    EXPECT_EQ(blocks->firstTextByte, int64_t(noIndex.size()) - 228);
}

TEST(ReadTextBlocks, ABlockLargerThanTheLimitIsRefusedBeforeItIsRead) {
    // A recording that begins at the file's first byte, so that a huge index length still
    // fits inside it.
    std::vector<uint8_t> program(size_t(format::kMaxTextBlockBytes) + 4096, '\n');
    auto file = MakeSingleRecordingPlayerFile(program, SmallRecording(ProtectionMode::None, false));
    const int64_t end = int64_t(file.size());
    MemoryStream s{std::span<const uint8_t>(file)};
    auto tail = ReadRecordingTail(s, 0, end);
    ASSERT_TRUE(tail.ok());
    for (const int32_t length : {format::kMaxTextBlockBytes, format::kMaxTextBlockBytes + 1}) {
        StoreInt32(&file[size_t(end - 228)], length);
        MemoryStream patched{std::span<const uint8_t>(file)};
        const auto blocks = ReadTextBlocks(patched, 0, end, tail->settings);
        if (length == format::kMaxTextBlockBytes) {
            EXPECT_TRUE(blocks.ok()) << blocks.error();
        } else {
            ASSERT_FALSE(blocks.ok());
            EXPECT_EQ(blocks.error().category, ErrorCategory::Unsupported);
            EXPECT_EQ(blocks.error().structure, Structure::KeyFrameIndex);
        }
    }
}

TEST(ReadFrameStreamStart, AFrameOfMorePixelsThanAPlayerFrameIsRefused) {
    // A frame takes 4 bytes a pixel, and a whole-frame picture as much again while it is
    // drawn: a 64 Mi-pixel frame made a 2.6 KB file cost over 600 MB. Frames stop at 16 Mi
    // pixels, which a 5120 x 2880 screen and two 3840 x 2160 ones side by side fit.
    struct Case {
        int32_t width;
        int32_t height;
        bool accepted;
    };
    const Case cases[] = {
        {3840, 2160, true},  {5120, 2880, true},  {7680, 2160, true},   {16384, 1024, true},
        {1024, 16384, true}, {4096, 4097, false}, {16384, 4096, false}, {16384, 16384, false},
    };
    for (const Case& c : cases) {
        FrameStreamHeader h;
        h.width = c.width;
        h.height = c.height;
        h.frameCount = 1;
        h.frameInterval = 100;
        std::vector<uint8_t> stream(size_t(format::kFirstRecordOffset) + 4, 0);
        const auto header = h.ToBytes();
        std::copy(header.begin(), header.end(), stream.begin());
        MemoryStream s{std::span<const uint8_t>(stream)};
        const auto start = ReadFrameStreamStart(s, 0, int64_t(stream.size()));
        EXPECT_EQ(start.ok(), c.accepted) << c.width << " x " << c.height;
        if (!start.ok()) {
            EXPECT_EQ(start.error().category, ErrorCategory::Unsupported) << c.width << " x " << c.height;
            EXPECT_EQ(start.error().structure, Structure::FrameStreamHeader) << c.width << " x " << c.height;
        }
    }
}

}  // namespace
}  // namespace recplay
