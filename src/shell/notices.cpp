/*
 * Keeps the short notice lines shown over the picture and turns a report that repeats into one
 * counted line. Report raises the count for its exact text in counts_ and hands Put both the raw
 * text, used as the line's key, and the counted wording. Put replaces any line with that key,
 * drops lines already past their time, appends the new line with its end time and trims the oldest
 * beyond kMostLines. Lines and NextChange only read lines_ against the clock value the caller
 * passes in.
 */
#include "notices.h"

#include <algorithm>
#include <array>
#include <utility>

#include "shell/decodermessages.h"

namespace recplay {

namespace {
// The reports that come again and again on a damaged recording, in their counted form.
const std::array<std::pair<const char*, const char*>, 9> kCounted = {{
    {messages::kPictureInflateFailed, "%1 pictures of this recording could not be unpacked and were left out."},
    {messages::kPictureTooLarge, "%1 pictures of this recording were larger than their place and were left out."},
    {messages::kExtendedInflateFailed,
     "%1 extended pictures of this recording could not be unpacked and were left out."},
    {messages::kExtendedTooLarge,
     "%1 extended pictures of this recording were larger than they declare and were left out."},
    {messages::kPictureUnreadable, "%1 pictures of this recording could not be read and were left out."},
    {messages::kTileOutsideFrame, "%1 pictures of this recording lay outside the screen and were left out."},
    {messages::kTileSizeMismatch,
     "%1 pictures of this recording did not match their rectangles and were left out."},
    {messages::kFrameUnreadable, "%1 frames of this recording could not be read."},
    {messages::kCursorUnreadable, "%1 mouse pointer pictures of this recording could not be read and were left out."},
}};
}  // namespace

// Count 1 returns the text as it came; a text listed in kCounted with count 3 becomes its counted
// sentence with 3; any other text with count 3 becomes "text (3 times)".
QString CountedReportText(const QString& text, int count) {
    if (count <= 1) return text;
    for (const auto& [once, many] : kCounted)
        if (text == QLatin1String(once)) return QString::fromUtf8(many).arg(count);
    return QStringLiteral("%1 (%2 times)").arg(text).arg(count);
}

void NoticeBoard::Report(const QString& text, int64_t nowMs) {
    // A text not yet in counts_ starts at 0, so its first report is counted as 1 and shows
    // unchanged.
    Put(text, CountedReportText(text, ++counts_[text]), nowMs);
}

void NoticeBoard::Say(const QString& text, int64_t nowMs) { Put(text, text, nowMs); }

void NoticeBoard::Put(const QString& key, const QString& text, int64_t nowMs) {
    // Removing by key makes a repeat replace its older line and move to the end as the newest, so
    // "2 …" then "3 …" show as one line.
    std::erase_if(lines_, [&](const Line& l) { return l.key == key || l.until <= nowMs; });
    lines_.push_back({key, text, nowMs + kShowMs});
    // Each call adds exactly one line, so dropping one from the front keeps the size at
    // kMostLines; a fifth live line pushes out the oldest.
    if (lines_.size() > kMostLines) lines_.erase(lines_.begin());
}

QStringList NoticeBoard::Lines(int64_t nowMs) const {
    QStringList shown;
    for (const Line& l : lines_)
        if (l.until > nowMs) shown << l.text;
    return shown;
}

// Lines past their time but not yet erased are skipped, so an empty result means nothing shows
// after nowMs.
std::optional<int64_t> NoticeBoard::NextChange(int64_t nowMs) const {
    std::optional<int64_t> next;
    for (const Line& l : lines_)
        if (l.until > nowMs && (!next || l.until < *next)) next = l.until;
    return next;
}

}  // namespace recplay
