#pragma once
// What the control window and the seek bar ask of the main window: the playback commands
// and the few playback facts they read. The main window implements it.

#include <QPoint>
#include <QString>
#include <cstdint>

#include "container/keyframeindex.h"

namespace recplay {

class PlayerCommands {
public:
    virtual ~PlayerCommands() = default;

    // Transport commands of the playback engine.
    virtual void TogglePause() = 0;
    virtual void Restart() = 0;
    virtual void StepForward() = 0;
    virtual void StepBack() = 0;
    virtual void ToggleFastForward() = 0;
    // Goes to the 1-based frame number typed into the frame-number box; a text that is
    // not a number or out of range shows its message and focuses the box again.
    virtual void GoToFrame(const QString& text) = 0;
    // Rebuilds the picture as of frame t − 1 and presents frame t (0-based).
    virtual void JumpToFrame(int32_t t) = 0;
    // Closes the main window, as its own close does (posted, so it runs after the handler).
    virtual void PostClose() = 0;
    // Switches to recording k (0-based).
    virtual void SwitchRecording(int k) = 0;
    // The control window was closed: uncheck the main window's control-window item.
    virtual void ControlWindowClosed() = 0;
    // Asks for a player file and opens it (Open…).
    virtual void ChooseFileToOpen() = 0;
    // Seeks seconds forward (negative: back) from the frame on screen, as the seek keys do.
    virtual void SeekBySeconds(int seconds) = 0;
    // Escape: closes what is open over the picture (the help); false when nothing was.
    virtual bool DismissOverlay() = 0;
    // The seek bar is hovered at frame: a preview of it shows above anchor (global).
    virtual void ShowPreview(int32_t frame, QPoint anchor) = 0;
    // The mouse left the seek bar, or pressed or released it.
    virtual void HidePreview() = 0;
    // The seek bar is dragged to frame: the picture follows where seeking is quick enough,
    // otherwise a preview shows above anchor (global).
    virtual void ScrubTo(int32_t frame, QPoint anchor) = 0;

    // Facts of the current recording and of playback.
    virtual bool PauseChecked() const = 0;
    virtual int32_t FrameIndex() const = 0;  // the next frame to present
    virtual int32_t FrameCount() const = 0;
    virtual int32_t FrameInterval() const = 0;
    virtual const KeyFrameTable& KeyFrames() const = 0;
};

}  // namespace recplay
