/*
 * Checks ParseArguments with table-driven cases against kRules, a fixed set of rules for one
 * subcommand. Each accepted case compares the operands, the text of every option and the help
 * flag. Each refused case expects a falsy result and an error that contains a given phrase. Help
 * is expected to win even over words that would otherwise be refused. The last test builds its own
 * rules, with a repeatable option and repeating operands, to check that values keep their order.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/recpack/arguments.h"

namespace recplay {
namespace {

// The rules of a subcommand like `recpack frames`: one operand, a required option, a number,
// a text, a flag and a short option.
const CommandRules kRules = {{{"--out", OptionKind::Text, true},
                              {"--from", OptionKind::Number},
                              {"--password", OptionKind::Text},
                              {"--force", OptionKind::Flag},
                              {"-o", OptionKind::Text}},
                             {"FILE"}};

// One case that must parse. Any option missing from values must read back as nullopt through Text.
struct Accepted {
    const char* what;
    std::vector<std::string> words;
    std::vector<std::string> operands;
    std::map<std::string, std::string> values;  // every option given, "" for a flag
};

TEST(Arguments, AcceptsOptionsAndOperandsInEitherForm) {
    const Accepted cases[] = {
        {"value as the next word", {"f", "--out", "d"}, {"f"}, {{"--out", "d"}}},
        {"options before the operand", {"--out", "d", "f"}, {"f"}, {{"--out", "d"}}},
        {"joined value beginning with a dash",
         {"f", "--out=d", "--password=-x"},
         {"f"},
         {{"--out", "d"}, {"--password", "-x"}}},
        {"joined value holding '='", {"f", "--out=a=b"}, {"f"}, {{"--out", "a=b"}}},
        {"a negative number is a value",
         {"f", "--out", "d", "--from", "-5"},
         {"f"},
         {{"--out", "d"}, {"--from", "-5"}}},
        {"a negative decimal is a value", {"f", "--out", "-0.5"}, {"f"}, {{"--out", "-0.5"}}},
        {"flag", {"f", "--force", "--out", "d"}, {"f"}, {{"--out", "d"}, {"--force", ""}}},
        {"short option", {"-o", "x", "f", "--out", "d"}, {"f"}, {{"--out", "d"}, {"-o", "x"}}},
        {"'--' ends the options", {"--out", "d", "--", "-f"}, {"-f"}, {{"--out", "d"}}},
        {"'--help' after '--' is an operand",
         {"--out", "d", "--", "--help"},
         {"--help"},
         {{"--out", "d"}}},
    };
    // SCOPED_TRACE puts the case's what text into every failure inside this iteration, so the
    // failing row can be found.
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        const auto parsed = ParseArguments(c.words, kRules, error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_FALSE(parsed->help);
        EXPECT_EQ(parsed->operands, c.operands);
        // This walks every rule in kRules, not only the options a case gives. An option that is
        // set but not expected also fails, because its Text must then be nullopt.
        for (const OptionRule& rule : kRules.options) {
            const std::string name(rule.name);
            const auto expected = c.values.find(name);
            EXPECT_EQ(parsed->Text(name), expected == c.values.end()
                                              ? std::nullopt
                                              : std::optional<std::string>(expected->second))
                << name;
        }
    }
    // Text only compares strings, so Number is checked once on its own. The word "-5" after --from
    // must be taken as the value and read back as the integer -5.
    std::string error;
    const auto negative =
        ParseArguments(std::vector<std::string>{"f", "--out", "d", "--from", "-5"}, kRules, error);
    ASSERT_TRUE(negative) << error;
    EXPECT_EQ(negative->Number("--from"), -5);
}

// A parse that asks for help must still return a result with help set. This holds even where the
// other words alone would fail, for example "--out --help" or an unknown option followed by a
// stray word.
TEST(Arguments, HelpWinsOverEverythingElse) {
    const std::vector<std::string> cases[] = {
        {"--help"},
        {"-h"},
        {"f", "--out", "--help"},   // would be a missing value
        {"--bogus", "junk", "-h"},  // would be an unknown option and a stray word
    };
    for (const auto& words : cases) {
        std::string error;
        const auto parsed = ParseArguments(words, kRules, error);
        // These cases have no SCOPED_TRACE, so the first word labels each failure instead.
        ASSERT_TRUE(parsed) << words.front() << ": " << error;
        EXPECT_TRUE(parsed->help) << words.front();
    }
}

// One case that must be refused. The error field holds only part of the expected message.
struct Refused {
    const char* what;
    std::vector<std::string> words;
    const char* error;  // a part of the error text
};

// The error is matched with find, so a short phrase such as "--out needs a value" also matches the
// longer messages that begin with it. The same rule set rejects repeats, bad numbers, stray words
// and missing operands.
TEST(Arguments, RefusesEveryWordItDoesNotTake) {
    const Refused cases[] = {
        {"value that looks like an option",
         {"f", "--out", "--password", "x"},
         "--out needs a value, not the option '--password' (a value that begins with - is given "
         "as --out=VALUE)"},
        {"value that is a single dash",
         {"f", "--out", "-"},
         "--out needs a value, not the option '-'"},
        {"stray word", {"f", "--out", "d", "junk"}, "unexpected word 'junk'"},
        {"repeated option", {"f", "--out", "d", "--out", "e"}, "--out is given twice"},
        {"repeated in both forms", {"f", "--out=d", "--out", "e"}, "--out is given twice"},
        {"repeated flag", {"f", "--out", "d", "--force", "--force"}, "--force is given twice"},
        {"missing value at the end", {"f", "--out"}, "--out needs a value"},
        {"empty joined value", {"f", "--out="}, "--out needs a value, not an empty one"},
        {"empty value", {"f", "--out", ""}, "--out needs a value, not an empty one"},
        {"unknown option", {"f", "--out", "d", "--bogus"}, "unknown option --bogus"},
        {"unknown joined option", {"f", "--out", "d", "--bogus=1"}, "unknown option --bogus"},
        {"joined form of a short option", {"f", "--out", "d", "-o=x"}, "unknown option -o=x"},
        {"word that is a single dash", {"f", "--out", "d", "-"}, "unknown option -"},
        {"not a number",
         {"f", "--out", "d", "--from", "ten"},
         "--from needs a whole number, not 'ten'"},
        {"number with a sign", {"f", "--out", "d", "--from=+5"}, "--from needs a whole number"},
        {"number with blanks", {"f", "--out", "d", "--from", " 5"}, "--from needs a whole number"},
        {"decimal number", {"f", "--out", "d", "--from", "-0.5"}, "--from needs a whole number"},
        {"number beyond 32 bits",
         {"f", "--out", "d", "--from", "2147483648"},
         "--from needs a whole number"},
        {"flag given a value", {"f", "--out", "d", "--force=yes"}, "--force takes no value"},
        {"missing operand", {"--out", "d"}, "FILE is missing"},
        {"missing required option", {"f"}, "--out is missing"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(ParseArguments(c.words, kRules, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// The rules of a subcommand like `recpack catalog`: operands that repeat, an option that
// repeats and one that does not.
TEST(Arguments, RepeatableOptionsAndOperandsKeepEveryValueInOrder) {
    // The trailing true lets the IN operand repeat. --title carries a fourth field set to true,
    // which makes it repeatable. -o is required, like --out in kRules.
    const CommandRules rules = {{{"-o", OptionKind::Text, true},
                                 {"--title", OptionKind::Text, false, true},
                                 {"--password", OptionKind::Text}},
                                {"IN"},
                                true};
    std::string error;
    // Operands and options are interleaved here. "--title=1=B" splits at the first '=', so its
    // value is "1=B".
    const std::vector<std::string> words = {"a", "--title", "0=A",         "-o",
                                            "x", "b",       "--title=1=B", "c"};
    const auto parsed = ParseArguments(words, rules, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->operands, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(parsed->All("--title"), (std::vector<std::string>{"0=A", "1=B"}));
    // Text on a repeatable option returns its first value, here "0=A".
    EXPECT_EQ(parsed->Text("--title"), "0=A");
    // All on an option that was never given returns an empty vector, not an error.
    EXPECT_TRUE(parsed->All("--password").empty());

    const struct {
        std::vector<std::string> words;
        const char* error;
    } refused[] = {
        {{"-o", "x"}, "IN is missing"},
        {{"a", "-o", "x", "--password", "p", "--password", "q"}, "--password is given twice"},
        {{"a", "-o", "x", "--title"}, "--title needs a value"},
    };
    // The error string is reused across these cases and compared with EXPECT_EQ. Each call must
    // therefore leave exactly the expected message, not just a message that contains it.
    for (const auto& r : refused) {
        EXPECT_FALSE(ParseArguments(r.words, rules, error));
        EXPECT_EQ(error, r.error);
    }
}

}  // namespace
}  // namespace recplay
