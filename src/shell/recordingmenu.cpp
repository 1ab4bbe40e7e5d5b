// The first-show set-up and the switch between the recordings of a player file.

#include <QToolButton>
#include <vector>

#include "platform/messages.h"
#include "playback/controlwindow.h"
#include "shell/mainwindow.h"

namespace recplay {

void MainWindow::FirstShowSetup() {
    if (!firstShowPending_ || shutdownDone_) return;
    if (control_) {
        seekBar_ = std::make_unique<SeekBar>(control_->seekBarImage, *this,
                                                [this](const QString& text) {
                                                    if (control_) control_->ShowPositionText(text);
                                                });
        control_->SetSeekBar(seekBar_.get());
    }
    FillRecordingMenus();
    LoadFirstThatLoads(options_.recording, false);
    firstShowPending_ = false;
    ShowHeldReports();
}

void MainWindow::FillRecordingMenus() {
    if (layout_.catalogMode == 0) {
        if (control_) {
            // A file of one recording has no counter (an earlier file's goes).
            control_->recordingButton->setEnabled(false);
            control_->SetRecordingCounter(QString());
        }
        return;
    }
    if (control_) control_->recordingButton->setEnabled(true);
    const int n = static_cast<int>(layout_.catalog.size());
    // The main window's items end its menu, after a separator.
    recordingSeparator_ = popupMenu_->addSeparator();
    for (int i = 0; i < n; ++i) {
        const QString title = QString::fromLocal8Bit(layout_.catalog[size_t(i)].title.c_str());
        if (control_) recordingItems_.push_back(control_->AddRecordingItem(i + 1, title));
        QAction* item = popupMenu_->addAction(QStringLiteral("%1: %2").arg(i + 1).arg(title));
        item->setData(QString::number(i + 1));
        if (control_) control_->AttachRecordingItemHandler(item);
        recordingItems_.push_back(item);
    }
    for (const QPointer<QAction>& item : recordingItems_) item->setCheckable(true);
}

void MainWindow::ClearRecordingMenus() {
    for (const QPointer<QAction>& item : recordingItems_) delete item.data();
    recordingItems_.clear();
    delete recordingSeparator_.data();
}

bool MainWindow::LoadFirstThatLoads(int k, bool applySettingsFirst) {
    const int n = static_cast<int>(layout_.catalog.size());
    // Recording k and the ones after it; with repeat on, then the ones before it, as the
    // end of the last recording would go on.
    std::vector<int> order;
    for (int i = k; i < n; ++i) order.push_back(i);
    if (engine_.RepeatChecked())
        for (int i = 0; i < k; ++i) order.push_back(i);
    for (const int i : order) {
        // A message box of a failed load may have let the viewer close the player.
        if (shutdownDone_) return true;
        if (applySettingsFirst || i != k) ApplyWindowSettings(i);
        if (LoadRecording(i)) {
            if (layout_.catalogMode != 0) SetRecordingCounter(i);
            currentRecording_ = i;
            return true;
        }
        if (i != order.back()) ShowMessage(loadFailure_);
    }
    EndWithMessage(loadFailure_);
    return false;
}

void MainWindow::SetRecordingCounter(int k) {
    if (control_)
        control_->SetRecordingCounter(QStringLiteral("%1/%2 \u25BE").arg(k + 1).arg(layout_.catalog.size()));
    // Both menus mark the recording that plays.
    const QString hint = QString::number(k + 1);
    for (const QPointer<QAction>& item : recordingItems_) {
        if (item) item->setChecked(item->data().toString() == hint);
    }
}

void MainWindow::SwitchRecording(int k) {
    if (k < 0 || static_cast<size_t>(k) >= layout_.catalog.size() || !endMessage_.empty()) return;
    engine_.StopClockForSwitch();
    LoadFirstThatLoads(k, true);
}

}  // namespace recplay
