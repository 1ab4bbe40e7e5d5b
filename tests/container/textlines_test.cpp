#include "container/textlines.h"

#include <gtest/gtest.h>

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
    const auto table = ParseKeyFrameIndex({"0", "160", "100", "9000", "7"}, 300, 20000);
    ASSERT_TRUE(table.ok()) << table.error();
    ASSERT_EQ(table->size(), 2u);
    EXPECT_EQ((*table)[1].frame, 100);
    EXPECT_EQ((*table)[1].offset, 9000);
}

TEST(KeyFrameIndex, RefusesEntriesThatCannotBeSought) {
    struct Case {
        TextLines lines;
        const char* why;
    };
    const std::vector<Case> cases = {
        {{}, "no key frame"},
        {{"0"}, "no whole pair"},
        {{"0", "abc"}, "offset not a number"},
        {{"1", "160"}, "first entry not frame 0"},
        {{"0", "200"}, "first entry not at the first record"},
        {{"0", "160", "0", "900"}, "frame numbers not rising"},
        {{"0", "160", "50", "150"}, "offset not rising"},
        {{"0", "160", "300", "900"}, "frame beyond the frame count"},
        {{"0", "160", "50", "20000"}, "offset beyond the frame stream"},
        {{"0", "160", "-5", "900"}, "negative frame"},
    };
    for (const Case& c : cases) EXPECT_FALSE(ParseKeyFrameIndex(c.lines, 300, 20000).ok()) << c.why;
}

}  // namespace
}  // namespace recplay
