#pragma once
// The command-line words of one recpack subcommand, checked against what it accepts: its
// options (with or without a value) and its operands. Any word it does not accept is a
// usage error, never silently ignored.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace recplay {

// What an option takes after it: nothing, any text, a whole number (int32), or a number that
// counts from 1 (the first recording is 1).
enum class OptionKind { Flag, Text, Number, Ordinal };

struct OptionRule {
    std::string_view name;  // with its dashes: "--out", "-o"
    OptionKind kind = OptionKind::Flag;
    bool required = false;
    bool repeatable = false;  // may be given more than once; All() has every value
};

// The words a subcommand accepts. Every operand is required; options may stand anywhere
// among the operands.
struct CommandRules {
    std::vector<OptionRule> options;
    std::vector<std::string_view> operands;  // their names for messages, in order: "FILE"
    bool lastOperandRepeats = false;         // the last operand may be given more than once
};

// The words of a subcommand after parsing.
class ParsedArguments {
public:
    // --help or -h was given: nothing else was checked.
    bool help = false;
    std::vector<std::string> operands;

    bool Has(std::string_view option) const { return values_.find(option) != values_.end(); }
    std::optional<std::string> Text(std::string_view option) const;
    std::optional<int32_t> Number(std::string_view option) const;
    // Every value of a repeatable option, in the order given.
    std::vector<std::string> All(std::string_view option) const;

private:
    friend std::optional<ParsedArguments> ParseArguments(std::span<const std::string>,
                                                         const CommandRules&, std::string&);
    std::map<std::string, std::string, std::less<>> values_;  // the first value; "" for a flag
    std::map<std::string, std::vector<std::string>, std::less<>> allValues_;
};

// Parses the words that follow the subcommand's name. A value follows its option as the next
// word or after "=" in the same word (--password=-x); only the "=" form may give a value that
// looks like an option (begins with "-" and is not a plain number such as -5). "--" ends the
// options: every later word is an operand. Nothing, with the reason in error, for an
// unknown option, an option given twice (unless repeatable), a missing or empty value, a
// value that is not a whole number, an ordinal below 1, a flag given a value, a missing
// operand or a word too many.
std::optional<ParsedArguments> ParseArguments(std::span<const std::string> words,
                                              const CommandRules& rules, std::string& error);

}  // namespace recplay
