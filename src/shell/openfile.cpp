// Opening player files as data while one plays (Open…, the recent files, a file dropped on
// the picture), the window title, and the end of playback when the file changes or cannot
// be read any more.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <optional>

#include "platform/messages.h"
#include "shell/errortext.h"
#include "shell/opendialog.h"
#include "shell/passwordprompt.h"
#include "shell/mainwindow.h"
#include "shell/recentfiles.h"
#include "shell/shellmessages.h"
#include "video/recordingopen.h"

namespace recplay {

bool MainWindow::OpenFile(const QString& path) {
    const std::string native = path.toLocal8Bit().toStdString();
    const std::string name = QFileInfo(path).fileName().toLocal8Bit().toStdString();
    // Everything is checked on a stream of its own before the current file is let go.
    FileStream candidate;
    if (!candidate.Open(native)) {
        ShowAnswer(messages::kFileNotOpened + name +
                    (QFileInfo(path).isFile() ? ": it cannot be read." : ": there is no such file."));
        return false;
    }
    auto layout = LocateRecordings(candidate);
    if (!layout) {
        ShowAnswer(layout.error().structure == Structure::Signature
                        ? std::string(messages::kNoRecording)
                        : messages::kFileNotOpened + name + ": " + layout.error().Text());
        return false;
    }
    std::string password;
    if (layout->protectionMode == ProtectionMode::Password) {
        PasswordPrompt prompt(this, layout->protectionValue, messages::kPasswordRefusedForOpen);
        prompt.exec();
        if (!prompt.accepted) return false;
        password = prompt.PasswordBytes();
    }
    const Protection protection = MakeProtection(*layout, password);
    std::optional<Error> refused;
    bool playable = false;
    for (const CatalogEntry& entry : layout->catalog) {
        auto opened = OpenRecording(candidate, entry, protection);
        if (opened) {
            playable = true;
            break;
        }
        if (!refused) refused = opened.error();
    }
    if (!playable) {
        ShowAnswer(messages::kNoRecordingLoads + refused->Text());
        return false;
    }
    candidate.Close();

    // The current file stops: sound, timers, frame source; then the new one plays.
    RememberPosition();
    engine_.StopClockForSwitch();
    source_.reset();
    playerStream_.Close();
    playerPath_ = path;
    layout_ = std::move(*layout);
    fileIdentity_ = ResumePositions::FileIdentity(path);
    protection_ = protection;
    // What the command line asked for was for the first file; no sound stays no sound.
    StartOptions options;
    options.mute = options_.mute;
    options_ = options;
    openedAsData_ = true;
    fileLost_ = false;
    if (!playerStream_.Open(native)) {
        EndForLostFile();
        return false;
    }
    ClearRecordingMenus();
    FillRecordingMenus();
    if (settings_) RecentFiles(*settings_).Add(path);
    // The recordings were checked a moment ago: only a file changed since can fail here.
    if (!LoadFirstThatLoads(0, true)) CloseMainWindow();
    return true;
}

void MainWindow::ChooseFileToOpen() {
    std::optional<RecentFiles> recent;
    if (settings_) recent.emplace(*settings_);
    const QString file = AskForPlayerFile(this, recent ? &*recent : nullptr);
    if (!file.isEmpty()) OpenFile(file);
}

void MainWindow::FillRecentMenu() {
    recentMenu->clear();
    const QStringList files = settings_ ? RecentFiles(*settings_).List() : QStringList();
    if (files.isEmpty()) {
        recentMenu->addAction(tr("No recent files"))->setEnabled(false);
        return;
    }
    for (const QString& f : files) {
        QAction* item = recentMenu->addAction(QFileInfo(f).fileName());
        item->setToolTip(f);
        item->setStatusTip(f);
        connect(item, &QAction::triggered, this, [this, f] { OpenFile(f); });
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    const QList<QUrl> urls = e->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    const QList<QUrl> urls = e->mimeData()->urls();
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    e->acceptProposedAction();
    // Opened once the drop is over: the source application is not kept waiting.
    const QString path = urls.front().toLocalFile();
    QMetaObject::invokeMethod(this, [this, path] { OpenFile(path); }, Qt::QueuedConnection);
}

QString MainWindow::RecordingTitle() {
    const QString title = QString::fromLocal8Bit(Settings().Title().c_str());
    return title.isEmpty() ? QFileInfo(playerPath_).fileName() : title;
}

bool MainWindow::FileStillReadable() {
    if (fileLost_) return false;
    if (!playerStream_.Changed()) return true;
    EndForLostFile();
    return false;
}

void MainWindow::EndForLostFile() {
    if (fileLost_) return;
    fileLost_ = true;
    ShowMessage(messages::kFileLost);
    CloseMainWindow();
}

}  // namespace recplay
