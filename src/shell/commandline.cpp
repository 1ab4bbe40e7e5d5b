#include "commandline.h"

#include <algorithm>
#include <cctype>

#include "container/formatconstants.h"
#include "container/textlines.h"

namespace recplay {

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    if (line.size() > kMaxCommandLine) line.resize(kMaxCommandLine);
    return line;
}

std::optional<FrameRange> ParseFrameRange(std::string& commandLine, int32_t frameCount) {
    const auto blank = [](unsigned char c) { return c <= ' '; };
    const auto first = std::find_if_not(commandLine.begin(), commandLine.end(), blank);
    const auto last = std::find_if_not(commandLine.rbegin(), commandLine.rend(), blank).base();
    commandLine = first < last ? std::string(first, last) : std::string();
    for (char& c : commandLine) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    const std::string_view keyword = format::kRangeKeyword;
    if (commandLine.size() < 15 || commandLine.compare(0, keyword.size(), keyword) != 0) return std::nullopt;
    const std::string rest = commandLine.substr(keyword.size());
    const size_t comma = rest.find(',');
    const std::string firstText = rest.substr(0, comma);
    std::string lastText;
    if (comma != std::string::npos) lastText = rest.substr(comma + 1, rest.find(')', comma + 1) - comma - 1);
    const auto a = ParseDecimal(firstText);
    const auto b = ParseDecimal(lastText);
    if (!a || !b || *a < 0 || *a >= *b || *b >= frameCount) return std::nullopt;
    return FrameRange{*a, *b};
}

}  // namespace recplay
