// The main window's skipping of idle stretches: the search for them when a recording loads
// (or the option is switched on), the jump over one that playback enters, and the notice
// that says how much was skipped.

#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <array>

#include "shell/mainwindow.h"
#include "video/idlestretches.h"
#include "video/timetext.h"

namespace recplay {

namespace {
// The shortest idle stretch passed over, in seconds, as kept in the settings.
const QString kIdleMinimumKey = QStringLiteral("view/idleMinimumSeconds");
constexpr double kLeastIdleMinimumSeconds = 0.5;
constexpr double kMostIdleMinimumSeconds = 3600;
// A skip lands this long before the stretch ends, so that the change after it is seen coming.
constexpr int32_t kIdleLeadMs = 500;
// The lengths the menu offers, in seconds.
constexpr std::array kIdleLengths{3, 5, 10, 30, 60};
}  // namespace

int32_t MainWindow::IdleMinimumMs() const {
    if (idleMinimumChosen_ > 0) return idleMinimumChosen_ * 1000;
    double seconds = kDefaultIdleMinimumMs / 1000.0;
    if (settings_ && settings_->contains(kIdleMinimumKey)) {
        bool ok = false;
        const double stored = settings_->value(kIdleMinimumKey).toDouble(&ok);
        // A value the settings file holds is used only when it makes sense.
        if (ok && stored >= kLeastIdleMinimumSeconds && stored <= kMostIdleMinimumSeconds)
            seconds = stored;
    }
    return static_cast<int32_t>(seconds * 1000);
}

void MainWindow::CreateIdleLengthMenu() {
    idleLengthMenu = popupMenu_->addMenu(tr("Idle stretches longer than"));
    auto* group = new QActionGroup(this);
    for (const int seconds : kIdleLengths) {
        QAction* a = idleLengthMenu->addAction(seconds == 60 ? tr("1 minute")
                                                             : tr("%1 seconds").arg(seconds));
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, seconds] { SetIdleMinimum(seconds); });
        idleLengthItems.push_back(a);
    }
    // The settings may hold a length the menu does not offer: then none is checked.
    connect(idleLengthMenu, &QMenu::aboutToShow, this, [this] {
        for (size_t i = 0; i < kIdleLengths.size(); ++i)
            idleLengthItems[i]->setChecked(kIdleLengths[i] * 1000 == IdleMinimumMs());
    });
}

void MainWindow::SetIdleMinimum(int seconds) {
    idleMinimumChosen_ = seconds;
    if (settings_) settings_->setValue(kIdleMinimumKey, seconds);
    // The stretches found (or being found) were for the length before.
    if (idleFinder_) idleFinder_->Stop();
    idleStretches_.clear();
    idleFound_ = idleSearching_ = false;
    if (skipIdleItem->isChecked()) FindIdleStretchesOfRecording();
}

void MainWindow::FindIdleStretchesOfRecording() {
    if (!source_ || idleFound_ || idleSearching_ || shutdownDone_) return;
    if (!idleFinder_)
        idleFinder_ = std::make_unique<IdleFinder>([this](std::vector<IdleStretch> stretches) {
            idleStretches_ = std::move(stretches);
            idleFound_ = true;
            idleSearching_ = false;
        });
    idleSearching_ = true;
    idleFinder_->Start(sameFile_, IdleRecordingOf(recording_),
                       idleSound_, IdleMinimumMs());
}

int32_t MainWindow::IdleSkipTarget(int32_t frame) {
    if (!skipIdleItem->isChecked() || !idleFound_) return -1;
    // Only playing into a stretch from its start passes it over.
    const auto it = std::lower_bound(idleStretches_.begin(), idleStretches_.end(), frame,
                                     [](const IdleStretch& s, int32_t f) { return s.first < f; });
    if (it == idleStretches_.end() || it->first != frame) return -1;
    const int32_t interval = std::max(engine_.FrameInterval(), 1);
    const int32_t target = it->end - std::max(kIdleLeadMs / interval, 1);
    if (target <= frame) return -1;
    // The time skipped, to the nearest second.
    ShowNotice(tr("skipped %1").arg(DurationText(int64_t{target - frame} * interval + 500)));
    return target;
}

}  // namespace recplay
