/*
 * Splits a text into lines and reads decimal numbers from lines. LineReader keeps the unread tail
 * of the text as a view and slices one line off it per call. SplitLines copies each line the
 * reader yields into a string.
 */
#include "textlines.h"

#include <charconv>

namespace recplay {

LineReader::LineReader(std::string_view text) : rest_(text) {
    if (const auto nul = rest_.find('\0'); nul != std::string_view::npos) rest_ = rest_.substr(0, nul);
}

bool LineReader::Next(std::string_view& line) {
    // An empty tail ends the walk, so a text ending in a line break yields no empty last line, and
    // an empty text yields no lines.
    if (rest_.empty()) return false;
    const size_t end = rest_.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        line = rest_;
        rest_ = {};
        return true;
    }
    line = rest_.substr(0, end);
    size_t next = end + 1;
    // CR LF is one break: for "a\r\nb" the line is "a" and both bytes are skipped; "a\n\nb" still
    // yields "a", "", "b".
    if (rest_[end] == '\r' && next < rest_.size() && rest_[next] == '\n') ++next;
    rest_.remove_prefix(next);
    return true;
}

TextLines SplitLines(std::string_view text) {
    TextLines lines;
    LineReader reader(text);
    for (std::string_view line; reader.Next(line);) lines.emplace_back(line);
    return lines;
}

std::optional<int32_t> ParseDecimal(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // from_chars accepts a leading minus but not a plus, hence the strip; overflow or trailing
    // text fails below.
    if (!line.empty() && line.front() == '+') line.remove_prefix(1);
    if (line.empty()) return std::nullopt;
    int32_t value = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec != std::errc() || end != line.data() + line.size()) return std::nullopt;
    return value;
}

}  // namespace recplay
