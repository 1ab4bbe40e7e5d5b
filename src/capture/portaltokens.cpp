/*
 * Keeps screen-cast restore tokens in recpack's QSettings, under a key built from the desktop's
 * name and the token source. Each Save writes the file at once and limits it to its owner.
 */
#include "capture/portaltokens.h"

#include <QFile>
#include <QSettings>

namespace recplay {

namespace {

// Every call opens the same settings store, so all PortalTokens objects share one file.
QSettings RecpackSettings() { return QSettings(QStringLiteral("recplay"), QStringLiteral("recpack")); }

// Settings keys keep letters, digits, '-' and '_'; anything else becomes '_'.
std::string KeyPart(std::string text) {
    // Each disallowed character becomes '_': "my desk" gives "my_desk".
    for (char& c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!plain) c = '_';
    }
    // An empty name becomes "unknown".
    return text.empty() ? "unknown" : text;
}

}  // namespace

PortalTokens::PortalTokens(std::string desktop) : desktop_(KeyPart(std::move(desktop))) {}

// Source "monitor-2" on desktop "x" gives "screencast/x/monitor-2".
std::string PortalTokens::Key(const std::string& source) const {
    return "screencast/" + desktop_ + "/" + KeyPart(source);
}

std::string PortalTokens::Load(const std::string& source) const {
    QSettings settings = RecpackSettings();
    // A key never saved reads back as an empty string.
    return settings.value(QString::fromStdString(Key(source))).toString().toStdString();
}

void PortalTokens::Save(const std::string& source, const std::string& token) {
    QSettings settings = RecpackSettings();
    if (token.empty()) {
        settings.remove(QString::fromStdString(Key(source)));
    } else {
        settings.setValue(QString::fromStdString(Key(source)), QString::fromStdString(token));
    }
    // Syncing first writes the file out before its permissions are set.
    settings.sync();
    QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace recplay
