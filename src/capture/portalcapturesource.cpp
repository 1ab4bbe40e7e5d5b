/*
 * Screen capture on Wayland desktops. Start asks the screen-cast portal for a session, reusing or
 * renewing a restore token, opens the PipeWire stream the portal shares, and works out the
 * recorded area within the stream's picture. Grab then takes each new stream picture into
 * streamPicture_, copies only its changed rectangles into picture_ when a region is recorded, and
 * turns the stream's cursor metadata into a shared cursor shape. Start must succeed before Grab,
 * and Stop, also run by the destructor, releases the stream before the portal.
 */
#include "capture/portalcapturesource.h"

#include <cstdlib>
#include <cstring>

namespace recplay {

namespace {

// Capture failures are plain I/O errors tied to no structure.
Error CaptureError(std::string message) { return IoError(Structure::None, std::move(message)); }

}  // namespace

PortalCaptureSource::PortalCaptureSource(PortalSourceSettings settings) : settings_(std::move(settings)) {}

PortalCaptureSource::~PortalCaptureSource() { Stop(); }

// Empty, because the portal's chooser picks the monitor.
Result<std::vector<MonitorInfo>> PortalCaptureSource::ListMonitors() { return std::vector<MonitorInfo>{}; }

// Region and WholeScreen share the "monitor" key, and monitor 2 gets "monitor-2", so each choice
// keeps its own permission.
std::string PortalCaptureSource::TokenSource(const CaptureTarget& target) {
    switch (target.kind) {
        case CaptureTarget::Kind::Monitor: return "monitor-" + std::to_string(target.monitor);
        case CaptureTarget::Kind::Select: return "select";
        case CaptureTarget::Kind::Window: return "window";
        case CaptureTarget::Kind::Region:
        case CaptureTarget::Kind::WholeScreen: return "monitor";
    }
    // Reached only by a kind value outside the listed cases.
    return "monitor";
}

Status PortalCaptureSource::Start(const CaptureTarget& target, const CaptureOptions& options) {
    // Refused before any portal traffic, so no chooser opens for a target that cannot be met.
    if (target.kind == CaptureTarget::Kind::Window) {
        return CaptureError("Wayland gives windows no id: use --select to pick the window in the desktop's chooser");
    }
    portal_ = std::make_unique<ScreenCastPortal>();
    auto offer = portal_->Connect();
    if (!offer.ok()) return CaptureError(offer.error->message);
    offer_ = offer.value;

    ScreenCastRequest request;
    request.sourceTypes = portal::kMonitor;
    if (target.kind == CaptureTarget::Kind::Select) {
        // Select offers whatever of monitors and windows the desktop offers; an offer with neither
        // leaves 0 and fails just below.
        request.sourceTypes = offer_.sourceTypes & (portal::kMonitor | portal::kWindow);
        if (!(offer_.sourceTypes & portal::kWindow)) {
            notices_.push_back("this desktop's screen cast offers monitors only: pick one in its chooser");
        }
    }
    if (request.sourceTypes == 0) return CaptureError("the desktop's screen cast offers no monitor to share");

    // The cursor beside the picture where the portal can; else in it, said once.
    if (!options.cursor) {
        cursorMode_ = portal::kCursorHidden;
    } else if (offer_.cursorModes & portal::kCursorMetadata) {
        cursorMode_ = portal::kCursorMetadata;
    } else {
        cursorMode_ = portal::kCursorEmbedded;
        notices_.push_back("this desktop sends the cursor only inside the picture: it is recorded there, "
                           "not as a cursor of its own");
    }
    request.cursorMode = cursorMode_;
    if (options.clicks) {
        notices_.push_back("Wayland shows no program the clicks on other windows: no clicks are recorded");
    }

    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    PortalTokens tokens(desktop ? desktop : "");
    const std::string tokenSource = TokenSource(target);
    // Erasing the token first makes Load return an empty one, so the desktop shows its chooser.
    if (settings_.forgetPermission) tokens.Save(tokenSource, "");
    request.restoreToken = tokens.Load(tokenSource);

    auto started = portal_->Start(request, settings_.stopRequested);
    // Retried once, only when a saved token was sent and the portal reports Failed; the retry goes
    // through a fresh portal connection with no token.
    if (!started.ok() && !request.restoreToken.empty() && started.error->kind == PortalFailure::Failed) {
        // A token the desktop no longer knows: ask as on the first run.
        tokens.Save(tokenSource, "");
        portal_ = std::make_unique<ScreenCastPortal>();
        if (auto again = portal_->Connect(); !again.ok()) return CaptureError(again.error->message);
        request.restoreToken.clear();
        started = portal_->Start(request, settings_.stopRequested);
    }
    if (!started.ok()) return CaptureError(started.error->message);
    // Each start hands out a new token; the one used is spent.
    tokens.Save(tokenSource, started.value.restoreToken);
    // Only the first shared stream is recorded.
    const ScreenCastStream shared = started.value.streams.front();

    std::string error;
    const int fd = portal_->OpenPipeWireRemote(error);
    if (fd < 0) return CaptureError(error);
    stream_ = std::make_unique<PipeWireScreenStream>();
    PipeWireStreamOptions streamOptions;
    // Cursor metadata is requested from PipeWire only when the portal was asked for it, which
    // keeps Start and Grab in agreement.
    streamOptions.cursorMetadata = cursorMode_ == portal::kCursorMetadata;
    if (!stream_->Open(fd, shared.nodeId, streamOptions, error)) return CaptureError(error);

    const QRect whole(QPoint(0, 0), stream_->Size());
    area_ = whole;
    if (target.kind == CaptureTarget::Kind::Region) {
        // The region in the desktop's coordinates, where the portal says where the monitor
        // lies; else in the monitor's own.
        area_ = target.region.translated(-shared.x, -shared.y);
        // The region must lie wholly inside the stream; a partial overlap is refused too.
        if (!whole.contains(area_)) {
            return CaptureError("the region lies outside the shared monitor (" + std::to_string(whole.width()) +
                                " x " + std::to_string(whole.height()) + " at " + std::to_string(shared.x) + "," +
                                std::to_string(shared.y) + ")");
        }
    }
    // The stream writes into streamPicture_ on every grab, so it is sized to the whole stream and
    // starts black.
    streamPicture_ = QImage(whole.size(), QImage::Format_RGB32);
    streamPicture_.fill(Qt::black);
    // picture_ stays null when the whole stream is recorded, and Grab then hands out
    // streamPicture_ with no copy.
    picture_ = area_ == whole ? QImage() : QImage(area_.size(), QImage::Format_RGB32);
    if (!picture_.isNull()) picture_.fill(Qt::black);
    // Makes the next Grab report its changes as unknown.
    firstGrab_ = true;

    const char* kind = shared.sourceType == portal::kWindow ? "window" : "monitor";
    description_ = std::string("the desktop's screen cast (") + kind + "), " + std::to_string(area_.width()) +
                   " x " + std::to_string(area_.height());
    return {};
}

QSize PortalCaptureSource::FrameSize() const { return area_.size(); }

std::string PortalCaptureSource::Description() const { return description_; }

std::vector<std::string> PortalCaptureSource::Notices() const { return notices_; }

Result<CapturedFrame> PortalCaptureSource::Grab() {
    if (!stream_) return CaptureError("the screen cast has not started");
    std::vector<QRect> changed;
    StreamCursor cursor;
    std::string error;
    // Take updates streamPicture_ in place and reports changed rectangles in the stream's
    // coordinates.
    if (!stream_->Take(streamPicture_, changed, cursor, error)) return CaptureError(error);
    // Checked after Take, so an ended session fails the grab even when a picture arrived.
    if (portal_->SessionClosed()) return CaptureError("the desktop ended the screen cast");

    CapturedFrame frame;
    // The stream tells every new picture, with its changed areas or as changed whole; no new
    // picture is no change. Only the first grab knows nothing.
    frame.changesKnown = !firstGrab_;
    firstGrab_ = false;
    if (picture_.isNull()) {
        frame.picture = &streamPicture_;
        frame.changed = std::move(changed);
    } else {
        // Each change is clipped to the area and moved to its origin: with area (80, 100), change
        // (50, 90, 100 × 50) becomes (0, 0, 70 × 40); 4 bytes per RGB32 pixel.
        for (const QRect& r : changed) {
            const QRect inside = r & area_;
            if (inside.isEmpty()) continue;
            const QRect target = inside.translated(-area_.topLeft());
            for (int y = 0; y < inside.height(); ++y) {
                std::memcpy(picture_.scanLine(target.top() + y) + target.left() * 4,
                            streamPicture_.constScanLine(inside.top() + y) + inside.left() * 4,
                            static_cast<size_t>(inside.width()) * 4);
            }
            frame.changed.push_back(target);
        }
        frame.picture = &picture_;
    }

    // A cursor comes only in metadata mode with a visible, non-null shape; otherwise the frame's
    // cursor stays at its defaults.
    if (cursorMode_ == portal::kCursorMetadata && cursor.visible && !cursor.shape.isNull()) {
        // The shape object is rebuilt only when the serial changes, so PointerTrack sees an
        // unchanged serial and sends no new shape.
        if (!cursorShape_ || cursor.shapeSerial != cursorShape_->serial) {
            auto shape = std::make_shared<CursorShape>();
            shape->serial = cursor.shapeSerial;
            shape->image = cursor.shape;
            shape->hotSpot = cursor.hotSpot;
            cursorShape_ = std::move(shape);
        }
        frame.cursor.visible = true;
        // Cursor position is made relative to the recorded area.
        frame.cursor.position = cursor.position - area_.topLeft();
        frame.cursor.shape = cursorShape_;
    }
    return frame;
}

void PortalCaptureSource::Stop() {
    // The stream goes before the portal is closed; the resets make a second Stop, such as the
    // destructor's, do nothing.
    stream_.reset();
    if (portal_) portal_->Close();
    portal_.reset();
}

}  // namespace recplay
