#pragma once
// The lines of the text blocks: a text split at CR LF, lone CR or lone LF, the way a
// string list takes a text (a final line break does not add an empty line; the text ends
// at its first NUL). The readers walk the lines in place; nothing is copied per line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recplay {

// Hands out the lines of a text one after another, as views into it.
class LineReader {
public:
    explicit LineReader(std::string_view text);
    // The next line; false after the last one.
    bool Next(std::string_view& line);

private:
    std::string_view rest_;
};

using TextLines = std::vector<std::string>;

// All lines as strings: for small texts in tools and tests, never for a block of a file.
TextLines SplitLines(std::string_view text);

// Converts a line holding a decimal integer (optional blanks around, optional sign) to
// int32; nothing when the line is not such a number or is out of range.
std::optional<int32_t> ParseDecimal(std::string_view line);

}  // namespace recplay
