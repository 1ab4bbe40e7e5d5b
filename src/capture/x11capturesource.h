#pragma once
// The capture source of X11 sessions: the screen, a monitor, a region or a window (followed
// as it moves) read through XCB, with DAMAGE telling what changed, the cursor from XFIXES
// and the clicks from XInput 2.

#include <memory>
#include <string>
#include <vector>

#include "capture/capturesource.h"
#include "capture/x11damage.h"
#include "capture/x11display.h"
#include "capture/x11picturereader.h"
#include "capture/x11pointer.h"

namespace recplay {

class X11CaptureSource : public CaptureSource {
public:
    // Connects to the X display `name` (empty: $DISPLAY).
    static Result<std::unique_ptr<X11CaptureSource>> Connect(const std::string& name);

    Result<std::vector<MonitorInfo>> ListMonitors() override;
    Status Start(const CaptureTarget& target, const CaptureOptions& options) override;
    QSize FrameSize() const override { return size_; }
    std::string Description() const override { return description_; }
    int EventDescriptor() const override;
    Status HandleEvents() override;
    Result<CapturedFrame> Grab() override;
    void Stop() override;
    // What the server lacks (no shared memory, no DAMAGE, ...), one line each.
    std::vector<std::string> Notices() const override;

private:
    explicit X11CaptureSource(std::unique_ptr<X11Display> display)
        : display_(std::move(display)) {}
    Status Follow(bool& moved);

    std::unique_ptr<X11Display> display_;
    std::unique_ptr<X11PictureReader> reader_;
    std::unique_ptr<X11DamageTracker> damage_;
    std::unique_ptr<X11Pointer> pointer_;
    uint32_t window_ = 0;  // the followed window, or 0
    QRect area_;           // what is recorded, in root coordinates
    QSize size_;
    QImage picture_;
    bool first_ = true;
    std::string description_;
};

}  // namespace recplay
