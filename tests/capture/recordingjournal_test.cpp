// The journal beside a partial recording, as `repair` reads it after a killed recorder: what
// a recorder wrote comes back, a torn or impossible entry ends the reading without losing what
// came before it, and a header no recorder writes is refused.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <numeric>

#include "capture/recordingjournal.h"
#include "platform/stream.h"

namespace recplay {
namespace {

constexpr int64_t kLargestEntry = 1 << 20;  // what a reader takes of one entry
// Where header fields lie (after the 12-byte signature and the version).
constexpr size_t kWidthAt = 24;
constexpr size_t kPictureCodingAt = 40;
constexpr size_t kSoundRateAt = 52;
constexpr size_t kFirstEntryAt = 252;

JournalHeader Header() {
    JournalHeader h;
    h.recordingStart = 4096;
    h.width = 64;
    h.height = 48;
    h.frameInterval = 100;
    h.soundRate = 22050;
    h.soundChannels = 1;
    return h;
}

void PutInt32(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

int64_t SoundBytes(const Journal& j) {
    return std::accumulate(j.sound.begin(), j.sound.end(), int64_t{0},
                           [](int64_t sum, const Journal::Entry& e) { return sum + e.size; });
}

class RecordingJournal : public ::testing::Test {
protected:
    // A journal as a recorder leaves it: a second of sound, two clicks (one off the picture),
    // then sound in pieces that add up to more than one entry may hold before the next flush.
    std::vector<uint8_t> Written() {
        const std::string path = folder_.filePath("journal").toStdString();
        auto journal = JournalFile::Create(path, Header());
        EXPECT_TRUE(journal.ok());
        if (!journal) return {};
        (*journal)->AppendSound(std::vector<uint8_t>(1000, 0x11));
        (*journal)->AppendClick({3, 10, 20, "1"});
        (*journal)->AppendClick({4, 64, 0, "2"});  // x is past the picture's right edge
        EXPECT_TRUE((*journal)->Flush(true).ok());
        for (int k = 0; k < 3; ++k) (*journal)->AppendSound(std::vector<uint8_t>(512 << 10, uint8_t(k)));
        EXPECT_TRUE((*journal)->Flush(true).ok());
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    QTemporaryDir folder_;
};

TEST_F(RecordingJournal, WhatARecorderWroteComesBackInEntriesAReaderTakes) {
    const std::vector<uint8_t> bytes = Written();
    MemoryStream stream(bytes);
    const auto journal = ReadJournal(stream);
    ASSERT_TRUE(journal.ok()) << journal.error().Text();
    EXPECT_EQ(journal->header.width, 64);
    EXPECT_EQ(journal->header.soundRate, 22050);
    EXPECT_EQ(SoundBytes(*journal), 1000 + 3 * (512 << 10));
    ASSERT_GE(journal->sound.size(), 3u);
    for (const Journal::Entry& e : journal->sound) EXPECT_LE(e.size, kLargestEntry);
    ASSERT_EQ(journal->clicks.size(), 1u) << "the click off the picture is left out";
    EXPECT_EQ(journal->clicks[0].frame, 3);
    EXPECT_EQ(journal->clicks[0].x, 10);
    EXPECT_EQ(journal->clicks[0].y, 20);
}

TEST_F(RecordingJournal, ATornOrImpossibleEntryEndsTheReadingAndKeepsWhatCameBefore) {
    const std::vector<uint8_t> whole = Written();
    MemoryStream wholeStream(whole);
    const auto intact = ReadJournal(wholeStream);
    ASSERT_TRUE(intact.ok());
    const size_t sound = intact->sound.size();
    const Journal::Entry last = intact->sound.back();  // the file's last entry

    std::vector<uint8_t> torn(whole.begin(), whole.begin() + last.dataOffset + last.size - 10);
    std::vector<uint8_t> impossible = whole;
    PutInt32(impossible, size_t(last.start) + 4, int32_t(kLargestEntry + 1));
    std::vector<uint8_t> negative = whole;
    PutInt32(negative, size_t(last.start) + 4, -5);
    std::vector<uint8_t> firstBroken = whole;
    PutInt32(firstBroken, kFirstEntryAt + 4, INT32_MAX);
    const struct {
        const char* what;
        const std::vector<uint8_t>& bytes;
        size_t soundEntries, clicks;
    } cases[] = {
        {"the last entry cut short", torn, sound - 1, 1},
        {"the last entry longer than any", impossible, sound - 1, 1},
        {"the last entry of negative length", negative, sound - 1, 1},
        {"the first entry impossible", firstBroken, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream stream(c.bytes);
        const auto journal = ReadJournal(stream);
        ASSERT_TRUE(journal.ok()) << journal.error().Text();
        EXPECT_EQ(journal->sound.size(), c.soundEntries);
        EXPECT_EQ(journal->clicks.size(), c.clicks);
        EXPECT_LE(journal->end, int64_t(c.bytes.size()));
        for (const Journal::Entry& e : journal->sound) EXPECT_LE(e.dataOffset + e.size, journal->end);
    }
}

TEST_F(RecordingJournal, AHeaderNoRecorderWritesIsRefused) {
    const std::vector<uint8_t> whole = Written();
    const struct {
        const char* what;
        size_t at;
        int32_t value;
    } cases[] = {
        {"signature", 0, 0x4a4a4a4a},
        {"version", 12, 2},
        {"no width", kWidthAt, 0},
        {"a width past any recording", kWidthAt, 1 << 20},
        {"an unknown picture coding", kPictureCodingAt, 99},
        {"a sound rate Layer III does not code", kSoundRateAt, 12345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = whole;
        PutInt32(bytes, c.at, c.value);
        MemoryStream stream(bytes);
        EXPECT_FALSE(ReadJournal(stream).ok());
    }
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + 100);
    MemoryStream stream(cut);
    EXPECT_FALSE(ReadJournal(stream).ok()) << "a header cut short";
}

}  // namespace
}  // namespace recplay
