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
#include "shell/filecheck.h"
#include "shell/opendialog.h"
#include "shell/passwordprompt.h"
#include "shell/mainwindow.h"
#include "shell/recentfiles.h"
#include "shell/shellmessages.h"
#include "video/recordingopen.h"

namespace recplay {

bool MainWindow::OpenFile(const std::string& path) {
    // Everything is checked on a stream of its own before the current file is let go.
    FileCheck check = CheckPlayerFile(path, false, this, messages::kPasswordRefusedForOpen);
    if (!check.Plays()) {
        if (!check.refusal.empty()) ShowAnswer(check.refusal);
        return false;
    }

    // The current file stops: sound, timers, frame source; then the new one plays.
    RememberPosition();
    engine_.StopClockForSwitch();
    source_.reset();
    playerStream_ = std::move(check.stream);
    sameFile_ = SameFile::Of(*playerStream_);
    playerPath_ = path;
    layout_ = std::move(check.layout);
    fileIdentity_ = ResumePositions::FileIdentity(SameFilePath());
    protection_ = check.protection;
    checked_ = std::move(check.first);
    // What the command line asked for was for the first file; no sound stays no sound.
    StartOptions options;
    options.mute = options_.mute;
    options_ = options;
    openedAsData_ = true;
    fileLost_ = false;
    ClearRecordingMenus();
    FillRecordingMenus();
    if (settings_) RecentFiles(*settings_).Add(path);
    // The recordings were checked a moment ago: only a file changed since can fail here.
    LoadFirstThatLoads(0, true);
    return true;
}

std::string MainWindow::AskForFile() {
    std::optional<RecentFiles> recent;
    if (settings_) recent.emplace(*settings_);
    return AskForPlayerFile(isVisible() ? this : nullptr, recent ? &*recent : nullptr);
}

void MainWindow::ChooseFileToOpen() {
    // A file that cannot be played says why, and the dialog asks again.
    for (;;) {
        const std::string file = AskForFile();
        if (file.empty() || OpenFile(file) || shutdownDone_) return;
    }
}

void MainWindow::FillRecentMenu() {
    recentMenu->clear();
    const std::vector<std::string> files = settings_ ? RecentFiles(*settings_).List() : std::vector<std::string>();
    if (files.empty()) {
        recentMenu->addAction(tr("No recent files"))->setEnabled(false);
        return;
    }
    for (const std::string& f : files) {
        const QString shown = ShownName(f);
        QAction* item = recentMenu->addAction(QFileInfo(shown).fileName());
        item->setToolTip(shown);
        item->setStatusTip(shown);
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
    const std::string path = NativePathOf(urls.front());
    QMetaObject::invokeMethod(this, [this, path] { OpenFile(path); }, Qt::QueuedConnection);
}

QString MainWindow::RecordingTitle(int k) {
    // A recording of a catalog goes by its catalog title, as in the menus.
    if (k < 0) k = currentRecording_;
    if (layout_.catalogMode != 0 && k < static_cast<int>(layout_.catalog.size())) {
        const QString listed = QString::fromLocal8Bit(layout_.catalog[size_t(k)].title.c_str());
        if (!listed.isEmpty()) return listed;
    }
    const QString title = QString::fromLocal8Bit(Settings().Title().c_str());
    return title.isEmpty() ? QFileInfo(ShownName(playerPath_)).fileName() : title;
}

bool MainWindow::FileStillReadable() {
    if (fileLost_) return false;
    if (!playerStream_->Changed()) return true;
    EndForLostFile();
    return false;
}

void MainWindow::EndForLostFile() {
    if (fileLost_) return;
    fileLost_ = true;
    EndWithMessage(messages::kFileLost);
}

void MainWindow::EndWithMessage(const std::string& text) {
    // Once is enough: a frame message still queued may reach the end again.
    if (!endMessage_.empty()) return;
    failed_ = true;
    endMessage_ = text;
    ShowStop(text);
    CloseMainWindow();
}

}  // namespace recplay
