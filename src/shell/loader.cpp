// Loading a recording: its structures are read and checked, the first picture shown, the
// sound track opened, the ready event signalled, the clock started and the load-time
// settings applied.

#include <utility>

#include "container/formatconstants.h"
#include "platform/messages.h"
#include "platform/readyevent.h"
#include "playback/controlwindow.h"
#include "shell/commandline.h"
#include "shell/errortext.h"
#include "shell/mainwindow.h"
#include "shell/shellmessages.h"
#include "video/recordingopen.h"

namespace recplay {

bool MainWindow::OpenAudioTrack(const AudioLocation& audio) {
    if (!audio.audioStart || !waveOut_ || !audioDecoder_) return false;
    // Nothing may be decoding from the previous track while it is replaced.
    waveOut_->WaitIdle();
    return audioDecoder_->OpenTrack(SameFilePath(),
                                    Settings().Get(PlayerSettings::kAudioCodingKind), *audio.audioStart,
                                    audio.audioLimit);
}

void MainWindow::ReportProblems(const std::vector<Error>& problems) {
    for (const Error& e : problems) ShowMessage(ViewerText(e));
}

bool MainWindow::LoadRecording(int k) {
    const CatalogEntry& entry = layout_.catalog.at(static_cast<size_t>(k));
    loadFailure_.clear();
    std::optional<CheckedRecording> checked = std::exchange(checked_, std::nullopt);
    // A file cut or written to since it was opened is not read on.
    if (!sameFile_ || playerStream_->Changed()) {
        loadFailure_ = messages::kRecordingUnreadable;
        return false;
    }
    RememberPosition();
    // The recording the file's check opened is not read again.
    Result<OpenedRecording> opened = checked && checked->index == k
                                         ? Result<OpenedRecording>(std::move(checked->recording))
                                         : OpenRecording(*playerStream_, entry, protection_);
    if (!opened) {
        loadFailure_ = ViewerText(opened.error());
        return false;
    }
    view_.lateFrameCount = 0;
    notices_.ForgetCounts();
    source_.reset();
    // The settings block as the window settings applied it, with the start options and the
    // viewer's choices on it (the load reads the same block from the file again).
    const PlayerSettings applied = recording_.playerSettings;
    recording_ = std::move(opened->state);
    recording_.playerSettings = applied;
    currentRecording_ = k;
    // Nothing of the recording before is shown again: its previews, its click mark.
    previewStale_ = true;
    HidePreview();
    if (previewWorker_) previewWorker_->Forget();
    previewFrame_ = -1;
    previewPicture_ = QImage();
    view_.clickMarkShown = false;
    if (idleFinder_) idleFinder_->Stop();
    idleStretches_.clear();
    idleFound_ = idleSearching_ = false;
    idleSound_.reset();
    source_ = std::make_unique<FrameSource>(*playerStream_, recording_);

    // The sound track, unless asked to play without (--mute), or the command line is
    // exactly the silent keyword of its placement.
    bool hasAudio = false;
    if (opened->audio.audioStart && !options_.mute) {
        const std::string_view silent =
            opened->audio.locator > 0 ? format::kSilentKeyword1 : format::kSilentKeyword2;
        if (options_.commandLine != silent) hasAudio = OpenAudioTrack(opened->audio);
    }
    if (hasAudio) idleSound_ = IdleSoundTrackOf(SameFilePath(), Settings(), opened->audio);

    FitWindowToFrame();
    engine_.ResetTransport();

    EngineRecording r;
    r.frameCount = recording_.FrameCount();
    r.frameInterval = recording_.streamHeader.frameInterval;
    r.recordingCount = static_cast<int>(layout_.catalog.size());
    r.currentRecording = k;
    if (options_.rangeFirst && options_.rangeLast) {
        // --range A B: frames A to B − 1 of a file of one recording.
        const int32_t a = *options_.rangeFirst, b = *options_.rangeLast;
        if (layout_.catalogMode != 0) {
            ShowMessage(messages::kRangeNeedsOneRecording);
        } else if (a < 0 || a >= b || b >= r.frameCount) {
            ShowMessage(messages::kRangeNotInRecording);
        } else {
            r.rangeActive = true;
            r.rangeFirst = a;
            r.rangeLast = b;
        }
    } else if (layout_.catalogMode == 0) {
        if (const auto range = ParseFrameRange(options_.commandLine, r.frameCount)) {
            r.rangeActive = true;
            r.rangeFirst = range->first;
            r.rangeLast = range->last;
        }
    }
    engineRecording_ = r;
    if (seekBar_) seekBar_->SetRecording(r.frameCount, r.frameInterval);
    CollectClickFrames();

    // The first picture: frame 0, or a range's first frame reached from the key frame
    // before it.
    int32_t firstFrame = r.rangeActive ? r.rangeFirst : 0;
    pendingSeek_ = -1;
    auto first = source_->JumpTo(firstFrame);
    if (first) ReportProblems(first->problems);
    if (!first) {
        ShowMessage(ViewerText(first.error()));
        firstFrame = 0;
    }
    if (seekBar_) {
        seekBar_->SetPosition(firstFrame);
        if (!r.rangeActive) seekBar_->Paint();
    }
    presenter_.PrepareCursorBackground();
    WithDisplay([&] { presenter_.ShowFirstPicture(); });

    SignalReadyEvent(std::string(format::kReadySemaphoreName).c_str());
    engine_.SetRecording(r, firstFrame + 1, hasAudio);
    engine_.StartClock();
    ApplyLoadTimeSettings();
    if (!r.rangeActive) OfferResume();
    // After the first picture: the search runs beside playback.
    if (skipIdleItem->isChecked()) FindIdleStretchesOfRecording();
    return true;
}

}  // namespace recplay
