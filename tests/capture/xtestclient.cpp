/*
 * Test helper that drives an X server so capture tests can check what they capture. The
 * constructor opens one xcb connection and leaves it null on failure, so Connected() must be
 * checked before any other call. Put, SetRootCursor, MakeWindow, MoveWindow and the XTEST pointer
 * and button calls each end with Sync, so the change is on the server before the test reads the
 * screen back. AddMonitor runs the xrandr program against the same display. Free helpers split the
 * screen into two monitors, paint one picture over another and make repeatable test pictures.
 */
#include "capture/xtestclient.h"

#include "capture/x11capturesource.h"

#include <xcb/xtest.h>

#include <QPainter>
#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace recplay::test {

XTestClient::XTestClient(const std::string& display) : display_(display) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screenNumber);
    // xcb_connect returns a connection object even when it fails, so that object is still
    // disconnected before giving up.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    connection_ = c;
    // The root window and depth come from the first screen in the connection setup.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    root_ = screen->root;
    depth_ = screen->root_depth;
    // XTEST wants its version asked first.
    std::free(xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr));
}

XTestClient::~XTestClient() {
    if (connection_) xcb_disconnect(connection_);
}

void XTestClient::Sync() {
    // The server handles a connection's requests in order, so the reply to this round trip arrives
    // only after every earlier request has been done.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

void XTestClient::Put(const QImage& given, QPoint at, xcb_window_t window) {
    // RGB32 gives 4 bytes per pixel, which is the byte layout passed to the server as Z-pixmap
    // data.
    const QImage picture = given.convertToFormat(QImage::Format_RGB32);
    const xcb_window_t target = window ? window : root_;
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    xcb_create_gc(connection_, gc, target, 0, nullptr);
    // In bands well under the request size limit.
    const int rowsPerBand = std::max(1, 60000 / std::max(1, picture.width()));
    // Each band covers at most about 60000 pixels. For example, width 1920 gives 31 rows per band,
    // and a 100-row picture goes up in bands at y 0, 31, 62 and 93, the last one 7 rows.
    for (int y = 0; y < picture.height(); y += rowsPerBand) {
        const int rows = std::min(rowsPerBand, picture.height() - y);
        // Rows are packed back to back, width times 4 bytes each.
        std::vector<uint8_t> data(static_cast<size_t>(picture.width()) * rows * 4);
        for (int r = 0; r < rows; ++r)
            std::copy_n(picture.constScanLine(y + r), picture.width() * 4,
                        data.begin() + static_cast<long>(r) * picture.width() * 4);
        // The width, the band height and the target position are narrowed to the protocol's 16-bit
        // fields, so they must fit those ranges.
        xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, target, gc,
                      static_cast<uint16_t>(picture.width()), static_cast<uint16_t>(rows),
                      static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y() + y), 0, depth_,
                      static_cast<uint32_t>(data.size()), data.data());
    }
    // The bands are queued in order before the GC is freed, and the server draws them all.
    xcb_free_gc(connection_, gc);
    Sync();
}

void XTestClient::SetRootCursor(QSize size, QPoint hotSpot) {
    const auto w = static_cast<uint16_t>(size.width()), h = static_cast<uint16_t>(size.height());
    const xcb_pixmap_t bits = xcb_generate_id(connection_);
    // A depth-1 pixmap filled with 1 bits serves as both the cursor's source and its mask.
    xcb_create_pixmap(connection_, 1, bits, root_, w, h);
    const xcb_gcontext_t gc = xcb_generate_id(connection_);
    const uint32_t ones = 1;
    xcb_create_gc(connection_, gc, bits, XCB_GC_FOREGROUND, &ones);
    const xcb_rectangle_t all{0, 0, w, h};
    xcb_poly_fill_rectangle(connection_, bits, gc, 1, &all);
    // The same pixmap is the shape and its mask: every pixel shows, in the foreground colour.
    const xcb_cursor_t cursor = xcb_generate_id(connection_);
    xcb_create_cursor(connection_, cursor, bits, bits, 0, 0, 0, 0xffff, 0xffff, 0xffff,
                      static_cast<uint16_t>(hotSpot.x()), static_cast<uint16_t>(hotSpot.y()));
    xcb_change_window_attributes(connection_, root_, XCB_CW_CURSOR, &cursor);
    // Freeing the cursor id drops only this client's handle. The root window keeps the cursor it
    // was given.
    xcb_free_cursor(connection_, cursor);
    xcb_free_gc(connection_, gc);
    xcb_free_pixmap(connection_, bits);
    Sync();
}

xcb_window_t XTestClient::MakeWindow(const QRect& area, QRgb colour) {
    const xcb_window_t w = xcb_generate_id(connection_);
    // The values follow the order of the mask bits: background pixel, then override-redirect. The
    // QRgb's alpha bits are dropped, and its RGB bits are used directly as the pixel value.
    const uint32_t values[] = {colour & 0xffffff, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, w, root_, static_cast<int16_t>(area.x()),
                      static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                      static_cast<uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    // The window is mapped and synced, so it is on screen when MakeWindow returns.
    xcb_map_window(connection_, w);
    Sync();
    return w;
}

void XTestClient::MoveWindow(xcb_window_t window, QPoint to) {
    const uint32_t values[] = {static_cast<uint32_t>(to.x()), static_cast<uint32_t>(to.y())};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    Sync();
}

void XTestClient::MovePointer(QPoint to) {
    // A motion event with detail 0 is absolute, so `to` is taken in root-window coordinates.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<int16_t>(to.x()), static_cast<int16_t>(to.y()), 0);
    Sync();
}

void XTestClient::Button(int button, bool down) {
    // The button number goes in the detail field. The window and position are not used for button
    // events.
    xcb_test_fake_input(connection_, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                        static_cast<uint8_t>(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
}

void XTestClient::Click(int button) {
    Button(button, true);
    Button(button, false);
}

bool XTestClient::AddMonitor(const std::string& name, const QRect& area) {
    // libxcb 1.15 pads RandR's SetMonitor request wrongly (the connection breaks), so the
    // monitor is made the way people make one.
    const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                 .arg(area.width())
                                 .arg(area.width() / 4)
                                 .arg(area.height())
                                 .arg(area.height() / 4)
                                 .arg(area.x())
                                 .arg(area.y());
    QProcess xrandr;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display_));
    xrandr.setProcessEnvironment(environment);
    // The geometry takes xrandr's form of pixels/millimetres for each side, then the offset, with
    // the physical size set to a quarter of the pixel size. For example, 960x1080 at (960,0) gives
    // "960/240x1080/270+960+0". "none" attaches no output, and DISPLAY in the child's environment
    // points xrandr at this client's server.
    xrandr.start("xrandr", {"--setmonitor", QString::fromStdString(name), geometry, "none"});
    // Success needs the process to finish within 10 seconds, exit normally and return code 0.
    return xrandr.waitForFinished(10000) && xrandr.exitStatus() == QProcess::NormalExit &&
           xrandr.exitCode() == 0;
}

int SplitIntoTwoMonitors(XTestClient& client, const std::string& display, int width, int height) {
    // RIGHT takes the remainder, so an odd width such as 1921 gives LEFT 960 pixels and RIGHT 961
    // pixels starting at x 960.
    if (!client.AddMonitor("LEFT", QRect(0, 0, width / 2, height)) ||
        !client.AddMonitor("RIGHT", QRect(width / 2, 0, width - width / 2, height)))
        return -1;
    // A fresh capture source connection lists the monitors as they stand after both were added.
    // The function returns RIGHT's position in that list.
    auto source = X11CaptureSource::Connect(display);
    if (!source) return -1;
    Result<std::vector<MonitorInfo>> monitors = (*source)->ListMonitors();
    if (!monitors) return -1;
    for (size_t i = 0; i < monitors->size(); ++i)
        if ((*monitors)[i].name == "RIGHT") return static_cast<int>(i);
    return -1;
}

QImage Painted(const QImage& base, const QImage& patch, QPoint at) {
    QImage out = base.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    // Source mode replaces the covered pixels instead of blending the patch by its alpha.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, patch);
    return out;
}

QImage ColourfulPicture(int width, int height, int seed) {
    QImage picture(width, height, QImage::Format_RGB32);
    // The state then advances by xorshift32 with shifts 13, 17 and 5, once for every pixel, so
    // noisy pixels depend on their position as well as on the seed.
    uint32_t state = 2463534242u + static_cast<uint32_t>(seed) * 977u;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Smooth colour fields with a band of noise and hard block edges.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // Noise fills 16-row bands where (y/16 + seed) is a multiple of 5. For example, seed 0
            // gives rows 0–15 and 80–95.
            const bool noisy = (y / 16 + seed) % 5 == 0;
            const int r = noisy ? int(state & 0xff) : (x * 255 / std::max(1, width - 1) + seed * 37) & 0xff;
            const int g = noisy ? int((state >> 8) & 0xff) : (y * 255 / std::max(1, height - 1)) & 0xff;
            // Blue alternates between 200 and 31 in a 24-pixel checkerboard, which gives hard
            // edges. Red and green ramp across the width and down the height.
            const int b = ((x / 24 + y / 24 + seed) % 2) ? 200 : 31;
            row[x] = qRgb(r, g, b);
        }
    }
    return picture;
}

}  // namespace recplay::test
