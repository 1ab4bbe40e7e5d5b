#pragma once
// A main window stand-in for the control window and seek bar tests: it records every command
// and models the pause item's check.

#include <QString>
#include <QStringList>

#include "playback/playercommands.h"

namespace recplay::test {

// Records the commands in call order ("TogglePause", "JumpToFrame 12", …).
class FakePlayerCommands : public PlayerCommands {
public:
    QStringList calls;
    bool paused = false;  // the pause item's check; TogglePause flips it
    int32_t frameIndex = 1;
    int32_t frameCount = 10000;
    int32_t frameInterval = 100;
    KeyFrameTable keyFrames{{0, 40}};

    void TogglePause() override {
        calls << QStringLiteral("TogglePause");
        paused = !paused;
    }
    void Restart() override { calls << QStringLiteral("Restart"); }
    void StepForward() override { calls << QStringLiteral("StepForward"); }
    void StepBack() override { calls << QStringLiteral("StepBack"); }
    void ToggleFastForward() override { calls << QStringLiteral("ToggleFastForward"); }
    void GoToFrame(const QString& text) override { calls << QStringLiteral("GoToFrame ") + text; }
    void JumpToFrame(int32_t t) override { calls << QStringLiteral("JumpToFrame %1").arg(t); }
    void PostClose() override { calls << QStringLiteral("PostClose"); }
    void SwitchRecording(int k) override { calls << QStringLiteral("SwitchRecording %1").arg(k); }
    void ControlWindowClosed() override { calls << QStringLiteral("ControlWindowClosed"); }
    void ChooseFileToOpen() override { calls << QStringLiteral("ChooseFileToOpen"); }
    void SeekBySeconds(int seconds) override {
        calls << QStringLiteral("SeekBySeconds %1").arg(seconds);
    }
    bool DismissOverlay() override { return false; }
    void ShowPreview(int32_t frame, QPoint) override {
        calls << QStringLiteral("ShowPreview %1").arg(frame);
    }
    void HidePreview() override { calls << QStringLiteral("HidePreview"); }
    void ScrubTo(int32_t frame, QPoint) override {
        calls << QStringLiteral("ScrubTo %1").arg(frame);
    }

    bool PauseChecked() const override { return paused; }
    int32_t FrameIndex() const override { return frameIndex; }
    int32_t FrameCount() const override { return frameCount; }
    int32_t FrameInterval() const override { return frameInterval; }
    const KeyFrameTable& KeyFrames() const override { return keyFrames; }
};

// Key frames at these frame numbers (the offsets do not matter to the player's controls).
inline KeyFrameTable KeysAt(std::initializer_list<int32_t> frames) {
    KeyFrameTable table;
    int32_t offset = 40;
    for (int32_t f : frames) table.push_back({f, offset += 100});
    return table;
}

}  // namespace recplay::test
