#include "container/textlines.h"

#include <gtest/gtest.h>

#include "container/clicklist.h"
#include "container/keyframeindex.h"

namespace recplay {
namespace {

TEST(SplitLines, BreaksAtEveryKindOfLineEnd) {
    struct Case {
        std::string text;
        TextLines lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then a lone CR: two line ends
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\n", {""}},
        {std::string("12\r\n34\0\r\n56", 10), {"12", "34"}},  // the text ends at a NUL
    };
    for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << "text: " << c.text;
}

TEST(ParseDecimal, AcceptsOnlyWholeInt32Numbers) {
    EXPECT_EQ(ParseDecimal("160"), 160);
    EXPECT_EQ(ParseDecimal(" -57 "), -57);
    EXPECT_EQ(ParseDecimal("+7"), 7);
    EXPECT_EQ(ParseDecimal("2147483647"), 2147483647);
    for (const char* bad : {"", " ", "12a", "0x10", "1 2", "2147483648", "-", "1.5"})
        EXPECT_FALSE(ParseDecimal(bad).has_value()) << bad;
}

TEST(KeyFrameIndex, ParsesPairsAndIgnoresAnOddLastLine) {
    const auto table = ParseKeyFrameIndex("0\r\n160\r\n100\r\n9000\r\n7", 300, 20000);
    ASSERT_TRUE(table.ok()) << table.error().Text();
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ((*table)[1].frame, 100);
    EXPECT_EQ((*table)[1].offset, 9000);
    EXPECT_EQ(KeyFrameAtOrBefore(*table, 99), 0u);
    EXPECT_EQ(KeyFrameAtOrBefore(*table, 100), 1u);
    EXPECT_EQ(KeyFrameAtOrBefore(*table, 299), 1u);
}

TEST(KeyFrameIndex, RefusesEntriesThatCannotBeSought) {
    struct Case {
        const char* text;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"", "no key frame"},
        {"0", "no whole pair"},
        {"0\nabc", "offset not a number"},
        {"1\n160", "first entry not frame 0"},
        {"0\n200", "first entry not at the first record"},
        {"0\n160\n0\n900", "frame numbers not rising"},
        {"0\n160\n50\n150", "offset not rising"},
        {"0\n160\n300\n900", "frame beyond the frame count"},
        {"0\n160\n50\n20000", "offset beyond the frame stream"},
        {"0\n160\n-5\n900", "negative frame"},
    };
    for (const Case& c : cases) {
        const auto table = ParseKeyFrameIndex(c.text, 300, 20000);
        ASSERT_FALSE(table.ok()) << c.why;
        EXPECT_EQ(table.error().category, ErrorCategory::Damaged) << c.why;
        EXPECT_EQ(table.error().structure, Structure::KeyFrameIndex) << c.why;
    }
}

TEST(KeyFrameIndex, AMillionBlankLinesCostNoLineObjects) {
    // The first pair that is not two numbers ends the parse: a block of line breaks is
    // refused at once, whatever its length.
    const std::string breaks(16 << 20, '\n');
    EXPECT_FALSE(ParseKeyFrameIndex(breaks, 300, 20000).ok());
}

// Click list entries: frame, x, y, kind and four unused lines.
std::string Entry(const std::string& frame, const std::string& x, const std::string& y, const std::string& kind) {
    return frame + "\r\n" + x + "\r\n" + y + "\r\n" + kind + "\r\n\r\n\r\n\r\n\r\n";
}

TEST(ClickTable, AFramesMarkIsItsFirstEntryOrTheEntryRightAfterIt) {
    struct Case {
        std::string text;
        int32_t frame;
        bool found;
        int32_t x;  // of the mark found
        ClickKind kind;
    };
    const std::vector<Case> cases = {
        {Entry("5", "10", "20", "1"), 5, true, 10, ClickKind::Red},
        {Entry("5", "10", "20", "2"), 5, true, 10, ClickKind::Yellow},
        {Entry("5", "10", "20", "3"), 5, true, 10, ClickKind::DoubleRed},
        {Entry("5", "10", "20", "3 "), 5, true, 10, ClickKind::Red},  // only the exact text "3"
        {Entry("5", "10", "20", "1"), 6, false, 0, ClickKind::Red},
        // The second of two entries for a frame replaces the first; a third is not looked at.
        {Entry("5", "1", "0", "1") + Entry("5", "2", "0", "1") + Entry("5", "3", "0", "1"), 5, true, 2, ClickKind::Red},
        // Not right after it: the first stays.
        {Entry("5", "1", "0", "1") + Entry("7", "9", "0", "1") + Entry("5", "2", "0", "1"), 5, true, 1, ClickKind::Red},
        // A frame line matches only as the frame's exact decimal text.
        {Entry("05", "1", "0", "1") + Entry("+5", "2", "0", "1") + Entry(" 5", "3", "0", "1"), 5, false, 0,
         ClickKind::Red},
        {Entry("05", "1", "0", "1") + Entry("5", "4", "0", "2"), 5, true, 4, ClickKind::Yellow},
        // Entries in any order; the last entry may be cut short.
        {Entry("9", "1", "0", "1") + Entry("3", "2", "0", "1") + "4\r\n8", 4, true, 8, ClickKind::Red},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const ClickTable table = ClickTable::Parse(c.text);
        const ClickMarkEntry* mark = table.At(c.frame);
        ASSERT_EQ(mark != nullptr, c.found) << "case " << i;
        if (!mark) continue;
        EXPECT_EQ(mark->x, c.x) << "case " << i;
        EXPECT_EQ(mark->kind, c.kind) << "case " << i;
    }
}

TEST(ClickTable, MarksWithoutNumbersAreFoundButNotDrawable) {
    const ClickTable table = ClickTable::Parse(Entry("2", "x", "7", "1"));
    ASSERT_NE(table.At(2), nullptr);
    EXPECT_FALSE(table.At(2)->drawable);
    EXPECT_EQ(table.EntryCount(), 1);
}

TEST(ClickTable, ABlockOfLineBreaksHoldsNoMarks) {
    const ClickTable table = ClickTable::Parse(std::string(16 << 20, '\n'));
    EXPECT_TRUE(table.Marks().empty());
    EXPECT_EQ(table.EntryCount(), (16 << 20) / 8);
}

}  // namespace
}  // namespace recplay
