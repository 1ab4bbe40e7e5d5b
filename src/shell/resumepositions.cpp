/*
 * Keeps resume frames per recording in QSettings, keyed by a file identity and a recording number.
 * FileIdentity builds the identity from the file's size and a SHA-1 of its last bytes. Find,
 * Remember and Forget work on values under resume/at/. The list under resume/order holds their
 * keys oldest first, which lets Remember drop the oldest beyond kMaxPositions.
 */
#include "resumepositions.h"

#include <QCryptographicHash>
#include <QStringList>

#include "platform/stream.h"

namespace recplay {

namespace {
const QString kEnabledKey = QStringLiteral("resume/enabled");
// The keys of the positions, oldest first, and the positions under "resume/at/<key>".
const QString kOrderKey = QStringLiteral("resume/order");
const QString kPositionGroup = QStringLiteral("resume/at/");

// For example, identity "1000-…" with recording 2 gives "1000-…-2".
QString EntryKey(const QString& file, int recording) {
    return file + QLatin1Char('-') + QString::number(recording);
}
}  // namespace

QString ResumePositions::FileIdentity(const std::string& path) {
    FileStream f;
    if (!f.Open(path)) return {};
    const int64_t size = f.Size();
    // A file shorter than kHashedEndBytes is hashed whole from offset 0. A 1 MiB file hashes its
    // last 65 536 bytes, from offset 983 040.
    const int64_t hashed = std::min<int64_t>(size, kHashedEndBytes);
    QByteArray end(hashed, Qt::Uninitialized);
    // Any failure to open, seek or read gives an empty identity, which Find and Remember treat as
    // no file.
    if (!f.Seek(size - hashed) || !f.Read(end.data(), static_cast<size_t>(hashed))) return {};
    return QString::number(size) + QLatin1Char('-') +
           QString::fromLatin1(QCryptographicHash::hash(end, QCryptographicHash::Sha1).toHex());
}

bool ResumePositions::Enabled() const {
    // When the setting is absent, it counts as on.
    return settings_.value(kEnabledKey, true).toBool();
}

void ResumePositions::SetEnabled(bool on) {
    settings_.setValue(kEnabledKey, on);
}

std::optional<int32_t> ResumePositions::Find(const QString& file, int recording) const {
    if (file.isEmpty()) return std::nullopt;
    bool ok = false;
    const int frame = settings_.value(kPositionGroup + EntryKey(file, recording)).toInt(&ok);
    // A missing, non-numeric or negative value counts as not remembered.
    if (!ok || frame < 0) return std::nullopt;
    return frame;
}

void ResumePositions::Remember(const QString& file, int recording, int32_t frame) {
    if (file.isEmpty()) return;
    const QString key = EntryKey(file, recording);
    QStringList order = settings_.value(kOrderKey).toStringList();
    // Removing the key before appending moves an existing key to the newest place without
    // duplicating it.
    order.removeAll(key);
    order.append(key);
    while (order.size() > kMaxPositions) settings_.remove(kPositionGroup + order.takeFirst());
    settings_.setValue(kOrderKey, order);
    settings_.setValue(kPositionGroup + key, frame);
}

void ResumePositions::Forget(const QString& file, int recording) {
    const QString key = EntryKey(file, recording);
    QStringList order = settings_.value(kOrderKey).toStringList();
    // The order list is written back only when the key was in it; the position is removed either
    // way.
    if (order.removeAll(key) > 0) settings_.setValue(kOrderKey, order);
    settings_.remove(kPositionGroup + key);
}

int ResumePositions::Count() const {
    return static_cast<int>(settings_.value(kOrderKey).toStringList().size());
}

}  // namespace recplay
