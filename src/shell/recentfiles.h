#pragma once
// The player files opened lately, kept in the settings: the last ten, most recent first,
// files that no longer exist dropped. Files are kept by their native paths (bytes), so that
// a name that is not valid text opens again.

#include <QSettings>
#include <QString>
#include <string>
#include <vector>

namespace recplay {

class RecentFiles {
public:
    static constexpr int kMaxFiles = 10;

    explicit RecentFiles(QSettings& settings) : settings_(settings) {}

    // The files that still exist, most recent first (missing ones are dropped for good).
    std::vector<std::string> List();
    // Puts a file (made absolute) at the front.
    void Add(const std::string& path);

    // The folder the Open dialog showed last.
    QString OpenFolder() const;
    void SetOpenFolder(const QString& folder);

private:
    std::vector<std::string> Stored() const;
    void Store(const std::vector<std::string>& files);

    QSettings& settings_;
};

}  // namespace recplay
