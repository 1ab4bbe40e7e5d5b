#pragma once
// The player files opened lately, kept in the settings: the last ten, most recent first,
// files that no longer exist dropped.

#include <QSettings>
#include <QString>
#include <QStringList>

namespace recplay {

class RecentFiles {
public:
    static constexpr int kMaxFiles = 10;

    explicit RecentFiles(QSettings& settings) : settings_(settings) {}

    // The files that still exist, most recent first (missing ones are dropped for good).
    QStringList List();
    // Puts a file (made absolute) at the front.
    void Add(const QString& path);

    // The folder the Open dialog showed last.
    QString OpenFolder() const;
    void SetOpenFolder(const QString& folder);

private:
    QSettings& settings_;
};

}  // namespace recplay
