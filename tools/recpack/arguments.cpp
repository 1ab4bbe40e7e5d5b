/*
 * Checks the words of a subcommand against its rules in three stages: a scan for help that stops
 * at "--", one pass that sorts words into options, their values and operands, and then checks of
 * the operand count and of required options. Each option's first value goes into values_; every
 * value of an option that takes one is also appended to allValues_, while flags are stored only in
 * values_ with an empty value. LooksLikeOption decides both whether a word is an option and
 * whether the next word may be taken as a value, which lets negative numbers pass as values. Every
 * refusal writes its message to error and returns nothing.
 */
#include "tools/recpack/arguments.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace recplay {

namespace {

// Empty text is not all digits, so LooksLikeOption treats a lone "-" as an option. The cast to
// unsigned char keeps isdigit defined for bytes above 127.
bool AllDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "-5" and "-0.5" are values; every other word that begins with a dash is an option.
bool LooksLikeOption(std::string_view word) {
    // "-5" and "-0.5" are values; "-.5", "-5." and "-x" are options, because each side of the dot
    // must have digits.
    if (word.empty() || word.front() != '-') return false;
    const std::string_view rest = word.substr(1);
    const size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return !AllDigits(rest);
    return !(AllDigits(rest.substr(0, dot)) && AllDigits(rest.substr(dot + 1)));
}

// A whole number as typed: an optional minus sign and digits, inside int32.
std::optional<int32_t> WholeNumber(std::string_view text) {
    // The digit check refuses "+5", " 5", "-" and ""; from_chars then refuses numbers outside
    // int32, such as "2147483648".
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (!AllDigits(digits)) return std::nullopt;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The parts, one after the other.
std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) text.append(part);
    return text;
}

}  // namespace

// The first value given; "" for a flag.
std::optional<std::string> ParsedArguments::Text(std::string_view option) const {
    const auto it = values_.find(option);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// Parses the text on each call; nothing if the option is absent or its text is not a whole number.
std::optional<int32_t> ParsedArguments::Number(std::string_view option) const {
    const auto text = Text(option);
    if (!text) return std::nullopt;
    return WholeNumber(*text);
}

// Flags are never stored in allValues_, so this is empty for a flag.
std::vector<std::string> ParsedArguments::All(std::string_view option) const {
    const auto it = allValues_.find(option);
    return it == allValues_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<ParsedArguments> ParseArguments(std::span<const std::string> words,
                                              const CommandRules& rules, std::string& error) {
    // Returns nullopt, so every "return refuse(...)" ends the parse with error set.
    const auto refuse = [&](std::initializer_list<std::string_view> parts) {
        error = Joined(parts);
        return std::nullopt;
    };
    ParsedArguments parsed;
    // A request for help wins over everything else on the line.
    for (const std::string& word : words) {
        // Words after "--" are operands, so "--help" there does not ask for help.
        if (word == "--") break;
        if (word == "--help" || word == "-h") {
            parsed.help = true;
            return parsed;
        }
    }

    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
            continue;
        }
        // Operands and options may be mixed; only their order among the operands matters.
        if (optionsEnded || !LooksLikeOption(word)) {
            parsed.operands.push_back(word);
            continue;
        }
        std::string_view name = word;
        std::optional<std::string> value;
        // Only long options split at the first "=": "--out=a=b" gives "--out" and "a=b", while
        // "-o=x" stays whole and is refused as unknown.
        if (const size_t equals = name.find('='); name.starts_with("--") && equals != name.npos) {
            value = std::string(name.substr(equals + 1));
            name = name.substr(0, equals);
        }
        const auto rule = std::find_if(rules.options.begin(), rules.options.end(),
                                       [&](const OptionRule& r) { return r.name == name; });
        if (rule == rules.options.end()) return refuse({"unknown option ", name});
        // Has looks at values_, which holds flags too, so a repeated flag is refused unless its
        // rule is repeatable.
        if (parsed.Has(name) && !rule->repeatable) return refuse({name, " is given twice"});
        if (rule->kind == OptionKind::Flag) {
            if (value) return refuse({name, " takes no value"});
            parsed.values_.emplace(name, "");
            continue;
        }
        if (!value) {
            if (i + 1 == words.size()) return refuse({name, " needs a value"});
            const std::string& next = words[i + 1];
            // "--" also looks like an option, so "--out --" is refused instead of taking "--" as
            // the value.
            if (LooksLikeOption(next))
                return refuse({name, " needs a value, not the option '", next,
                               "' (a value that begins with - is given as ", name, "=VALUE)"});
            value = next;
            ++i;
        }
        // Covers both "--out=" and an empty next word.
        if (value->empty()) return refuse({name, " needs a value, not an empty one"});
        if (rule->kind == OptionKind::Number || rule->kind == OptionKind::Ordinal) {
            const auto number = WholeNumber(*value);
            if (!number) return refuse({name, " needs a whole number, not '", *value, "'"});
            if (rule->kind == OptionKind::Ordinal && *number < 1)
                return refuse({name, " counts from 1 (the first is 1), not ", *value});
        }
        parsed.allValues_[std::string(name)].push_back(*value);
        // emplace does not replace an existing key, so Text keeps the first value while All gets
        // every value in order.
        parsed.values_.emplace(name, std::move(*value));
    }

    // Index rules.operands.size() is the first word beyond the expected operands.
    if (parsed.operands.size() > rules.operands.size() && !rules.lastOperandRepeats)
        return refuse({"unexpected word '", parsed.operands[rules.operands.size()], "'"});
    // Names the first operand that was not given.
    if (parsed.operands.size() < rules.operands.size())
        return refuse({rules.operands[parsed.operands.size()], " is missing"});
    // Checked only after every word, so a required option may come anywhere.
    for (const OptionRule& r : rules.options)
        if (r.required && !parsed.Has(r.name)) return refuse({r.name, " is missing"});
    return parsed;
}

}  // namespace recplay
