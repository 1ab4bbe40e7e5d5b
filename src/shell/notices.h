#pragma once
// The notice over the picture: short lines that go away by themselves. A report that comes
// again is one line with its count since the recording loaded ("3 pictures of this recording
// could not be read and were left out").

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace recplay {

// The text of a report that came count times (count ≥ 1).
QString CountedReportText(const QString& text, int count);

class NoticeBoard {
public:
    // How long a line stays after it last came.
    static constexpr int64_t kShowMs = 4000;
    // At most this many lines show at once; the oldest go first.
    static constexpr size_t kMostLines = 4;

    // A report, counted by its text.
    void Report(const QString& text, int64_t nowMs);
    // A line that is not counted (the same text again only shows it longer).
    void Say(const QString& text, int64_t nowMs);
    // The lines to show now, oldest first.
    QStringList Lines(int64_t nowMs) const;
    // When the next line goes, if any shows.
    std::optional<int64_t> NextChange(int64_t nowMs) const;
    // Another recording: the counts start again (the lines shown stay their time).
    void ForgetCounts() { counts_.clear(); }

private:
    struct Line {
        QString key;
        QString text;
        int64_t until = 0;
    };
    void Put(const QString& key, const QString& text, int64_t nowMs);

    std::vector<Line> lines_;  // oldest first
    std::map<QString, int> counts_;
};

}  // namespace recplay
