#pragma once
// An X client for the capture tests: it draws known pictures, makes and moves windows,
// moves the pointer and clicks through XTEST, and adds monitors.

#include <xcb/xcb.h>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <string>

namespace recplay::test {

class XTestClient {
public:
    explicit XTestClient(const std::string& display);
    ~XTestClient();
    XTestClient(const XTestClient&) = delete;
    XTestClient& operator=(const XTestClient&) = delete;

    bool Connected() const { return connection_ != nullptr; }
    xcb_window_t Root() const { return root_; }

    // Puts an RGB32 picture on a window (the root by default) at `at`, exactly.
    void Put(const QImage& picture, QPoint at, xcb_window_t window = 0);
    // A shown window of this area and colour (no window manager places it), and its moves.
    xcb_window_t MakeWindow(const QRect& area, QRgb colour);
    void MoveWindow(xcb_window_t window, QPoint to);
    // The root window's cursor: a black square of this size with its hot spot there.
    void SetRootCursor(QSize size, QPoint hotSpot);
    // The pointer moved to a place of the root window, and a press and release of a button.
    void MovePointer(QPoint to);
    void Click(int button);
    void Button(int button, bool down);
    // A monitor of this name and area (RandR 1.5, through the xrandr program); false when
    // it could not be made.
    bool AddMonitor(const std::string& name, const QRect& area);
    // Waits until the server has done everything asked so far.
    void Sync();

private:
    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t depth_ = 24;
};

// Splits the screen of width x height into two monitors, its halves LEFT and RIGHT; the
// index under which the capture source lists RIGHT, or -1 when that fails.
int SplitIntoTwoMonitors(XTestClient& client, const std::string& display, int width, int height);

// base with patch drawn over it at `at`.
QImage Painted(const QImage& base, const QImage& patch, QPoint at);

// A picture of many colours (every pixel of a row differs from its neighbours, smooth
// stretches, hard edges), the same for the same arguments.
QImage ColourfulPicture(int width, int height, int seed);

}  // namespace recplay::test
