#include "recentfiles.h"

#include <QFileInfo>

namespace recplay {

namespace {
const QString kFilesKey = QStringLiteral("recentFiles");
const QString kFolderKey = QStringLiteral("openFolder");
}  // namespace

QStringList RecentFiles::List() {
    const QStringList stored = settings_.value(kFilesKey).toStringList();
    QStringList files;
    for (const QString& f : stored)
        if (QFileInfo(f).isFile() && !files.contains(f) && files.size() < kMaxFiles) files << f;
    if (files != stored) settings_.setValue(kFilesKey, files);
    return files;
}

void RecentFiles::Add(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = settings_.value(kFilesKey).toStringList();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > kMaxFiles) files.removeLast();
    settings_.setValue(kFilesKey, files);
}

QString RecentFiles::OpenFolder() const { return settings_.value(kFolderKey).toString(); }

void RecentFiles::SetOpenFolder(const QString& folder) { settings_.setValue(kFolderKey, folder); }

}  // namespace recplay
