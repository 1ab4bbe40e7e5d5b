#pragma once
// The capture source of Wayland desktops: the screen-cast portal picks what is shared (the
// desktop's own chooser, or the permission kept from an earlier run), and the pictures, their
// changed areas and the cursor arrive as a PipeWire stream.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capturesource.h"
#include "capture/pipewirestream.h"
#include "capture/portaltokens.h"
#include "capture/screencastportal.h"

namespace recplay {

struct PortalSourceSettings {
    bool forgetPermission = false;  // --ask: ask the person again, whatever was kept
    std::function<bool()> stopRequested;  // polled while the desktop asks (Ctrl+C)
};

class PortalCaptureSource : public CaptureSource {
public:
    explicit PortalCaptureSource(PortalSourceSettings settings = {});
    ~PortalCaptureSource() override;

    // The portal lists no monitors: its chooser shows them.
    Result<std::vector<MonitorInfo>> ListMonitors() override;
    Status Start(const CaptureTarget& target, const CaptureOptions& options) override;
    QSize FrameSize() const override;
    std::string Description() const override;
    std::vector<std::string> Notices() const override;
    Result<CapturedFrame> Grab() override;
    void Stop() override;

    // The settings key of a target's restore token ("monitor", "monitor-2", "window", ...).
    static std::string TokenSource(const CaptureTarget& target);

private:
    PortalSourceSettings settings_;
    std::unique_ptr<ScreenCastPortal> portal_;
    std::unique_ptr<PipeWireScreenStream> stream_;
    ScreenCastOffer offer_;
    uint32_t cursorMode_ = portal::kCursorHidden;
    QRect area_;          // what is recorded, in the stream's picture
    QImage streamPicture_;  // the stream's whole picture
    QImage picture_;        // what is recorded (area_ of it)
    bool firstGrab_ = true;
    std::shared_ptr<const CursorShape> cursorShape_;
    std::string description_;
    std::vector<std::string> notices_;
};

}  // namespace recplay
