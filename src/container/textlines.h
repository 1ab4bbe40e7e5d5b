#pragma once
// Line lists of the text blocks: a text split at CR LF, lone CR or lone LF, the way a
// string list takes a text (a final line break does not add an empty line).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace recplay {

using TextLines = std::vector<std::string>;

// Splits a text into lines. The text ends at its first NUL, if any.
TextLines SplitLines(std::string_view text);

// Converts a line holding a decimal integer (optional blanks around, optional sign) to
// int32; nothing when the line is not such a number or is out of range.
std::optional<int32_t> ParseDecimal(std::string_view line);

}  // namespace recplay
