#include "recentfiles.h"

#include <sys/stat.h>

#include <QVariantList>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace recplay {

namespace {
const QString kFilesKey = QStringLiteral("recentFiles");
const QString kFolderKey = QStringLiteral("openFolder");

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

std::vector<std::string> RecentFiles::Stored() const {
    // Each entry is the path's bytes (older settings hold them as text, read the same way).
    std::vector<std::string> files;
    for (const QVariant& v : settings_.value(kFilesKey).toList()) files.push_back(v.toByteArray().toStdString());
    return files;
}

void RecentFiles::Store(const std::vector<std::string>& files) {
    QVariantList list;
    for (const std::string& f : files) list << QByteArray::fromStdString(f);
    settings_.setValue(kFilesKey, list);
}

std::vector<std::string> RecentFiles::List() {
    const std::vector<std::string> stored = Stored();
    std::vector<std::string> files;
    for (const std::string& f : stored)
        if (IsFile(f) && std::find(files.begin(), files.end(), f) == files.end() && files.size() < kMaxFiles)
            files.push_back(f);
    if (files != stored) Store(files);
    return files;
}

void RecentFiles::Add(const std::string& path) {
    // The same file by another name from here ("./x", "../d/x") is the same entry; the
    // name's bytes are kept as they are.
    std::string absolute = path;
    std::error_code error;
    if (!path.empty()) {
        const std::filesystem::path full = std::filesystem::absolute(path, error);
        if (!error) absolute = full.lexically_normal().string();
    }
    std::vector<std::string> files = Stored();
    std::erase(files, absolute);
    files.insert(files.begin(), absolute);
    if (files.size() > kMaxFiles) files.resize(kMaxFiles);
    Store(files);
}

QString RecentFiles::OpenFolder() const { return settings_.value(kFolderKey).toString(); }

void RecentFiles::SetOpenFolder(const QString& folder) { settings_.setValue(kFolderKey, folder); }

}  // namespace recplay
