/*
 * Draws a repeatable activity on an X screen. The constructor paints the starting desktop (a
 * wallpaper, or the first video picture) through an XTestClient, sets ok_, then starts Run on a
 * thread of its own. Run opens its own XTestClient and a raw XCB connection, makes a terminal and
 * an editor window, and ticks 20 times a second against a fixed start time until the destructor
 * sets stop_ and joins. Still does nothing per tick, FullScreenVideo cycles four precomputed
 * pictures, and Typical scrolls the terminal, moves the pointer and drags the editor.
 */
#include "bench/screenactivity.h"

#include <xcb/xcb.h>

#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "capture/xtestclient.h"

namespace recplay::bench {

namespace {

using namespace std::chrono;

// A smooth wallpaper with a soft pattern, as desktops have.
QImage Wallpaper(int w, int h) {
    // Red rises from 40 to 100 left to right, green from 70 to 120 top to bottom, and blue swings
    // by up to 30 around 120; at x = w/2, red is 40 + 30 = 70.
    QImage p(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(p.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb(40 + 60 * x / w, 70 + 50 * y / h,
                          120 + int(30 * std::sin(x / 90.0) * std::cos(y / 70.0)));
    }
    return p;
}

// A video's picture: everything moves, with fine detail.
QImage VideoPicture(int w, int h, int n) {
    QImage p(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(p.scanLine(y));
        // Channels wrap at 256 and each n shifts them by 7, 5 and 11, so two pictures differ at
        // nearly every pixel; x = 250 at n = 1 gives red (250 + 7) & 0xff = 1.
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x + 7 * n) & 0xff, (y * 3 + 5 * n) & 0xff, ((x ^ y) + 11 * n) & 0xff);
    }
    return p;
}

const char* const kLines[] = {
    "$ make -j2 all",
    "[ 12%] Building CXX object src/capture/CMakeFiles/capture.dir/x11display.cpp.o",
    "[ 25%] Building CXX object src/capture/CMakeFiles/capture.dir/recorder.cpp.o",
    "[ 37%] Linking CXX static library libcapture.a",
    "drwxr-xr-x  5 user user  4096 Dec 14 10:02 build",
    "-rw-r--r--  1 user user 18211 Dec 14 09:58 README.md",
    "commit 920e7dc (HEAD -> record-x11)",
    "    X11 capture through XCB, damage, cursor and clicks",
};

}  // namespace

ScreenActivity::ScreenActivity(const std::string& display, int width, int height,
                               Activity activity)
    : display_(display), width_(width), height_(height), activity_(activity) {
    test::XTestClient client(display);
    // Without a connection ok_ stays false and no thread starts, so the destructor's join is
    // skipped.
    if (!client.Connected()) return;
    client.Put(activity == Activity::FullScreenVideo ? VideoPicture(width, height, 0)
                                                     : Wallpaper(width, height),
               {0, 0});
    ok_ = true;
    thread_ = std::thread([this] { Run(); });
}

ScreenActivity::~ScreenActivity() {
    // Run checks stop_ once per tick, so destruction can wait up to one 50 ms step.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void ScreenActivity::Run() {
    test::XTestClient client(display_);
    xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
    const int w = width_, h = height_;
    const QRect terminalArea(w / 20, h / 10, w * 9 / 20, h / 2);
    const xcb_window_t terminal = client.MakeWindow(terminalArea, qRgb(16, 16, 16));
    QRect editorArea(w * 6 / 10, h * 3 / 10, w / 4, h * 4 / 10);
    const xcb_window_t editor = client.MakeWindow(editorArea, qRgb(250, 250, 245));

    // The terminal's text: the core "fixed" font, white on black.
    const xcb_font_t font = xcb_generate_id(c);
    xcb_open_font(c, font, 5, "fixed");
    const xcb_gcontext_t text = xcb_generate_id(c);
    // Values follow the order of the mask bits: foreground, background, font.
    const uint32_t textValues[] = {0xe0e0e0, 0x101010, font};
    xcb_create_gc(c, text, terminal, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT,
                  textValues);
    const xcb_gcontext_t blank = xcb_generate_id(c);
    const uint32_t blankValues[] = {0x101010};
    xcb_create_gc(c, blank, terminal, XCB_GC_FOREGROUND, blankValues);
    const xcb_gcontext_t ink = xcb_generate_id(c);
    const uint32_t inkValues[] = {0x303080};
    xcb_create_gc(c, ink, editor, XCB_GC_FOREGROUND, inkValues);
    // Bars 9 px high every 18 px, 3/9 to 7/9 of the editor's width by y % 5; y = 28 gives 6/9.
    for (int y = 10; y < editorArea.height(); y += 18) {
        const xcb_rectangle_t line{10, static_cast<int16_t>(y),
                                   static_cast<uint16_t>(editorArea.width() * (3 + y % 5) / 9), 9};
        xcb_poly_fill_rectangle(c, editor, ink, 1, &line);
    }
    xcb_flush(c);

    const int lineHeight = 14;
    const auto start = steady_clock::now();
    int step = 0;
    QImage videos[4];
    if (activity_ == Activity::FullScreenVideo)
        for (int i = 0; i < 4; ++i) videos[i] = VideoPicture(w, h, i * 3 + 1);
    while (!stop_) {
        // 20 steps a second, on their own clock.
        std::this_thread::sleep_until(start + milliseconds(50 * (step + 1)));
        ++step;
        if (activity_ == Activity::Still) continue;
        if (activity_ == Activity::FullScreenVideo) {
            // Every other step, so 10 pictures a second, cycling through the four.
            if (step % 2 == 0) client.Put(videos[(step / 2) % 4], {0, 0});
            continue;
        }
        // A new line of text every other step: the terminal scrolls up.
        if (step % 2 == 0) {
            const int tw = terminalArea.width(), th = terminalArea.height();
            // Copying the terminal up by one line height and blanking the bottom strip scrolls one
            // line.
            xcb_copy_area(c, terminal, terminal, text, 0, lineHeight, 0, 0,
                          static_cast<uint16_t>(tw), static_cast<uint16_t>(th - lineHeight));
            const xcb_rectangle_t bottom{0, static_cast<int16_t>(th - lineHeight),
                                         static_cast<uint16_t>(tw), lineHeight};
            xcb_poly_fill_rectangle(c, terminal, blank, 1, &bottom);
            char line[160];
            // The step number makes each line differ even when the eight texts repeat.
            std::snprintf(line, sizeof line, "%s  (%d)", kLines[(step / 2) % 8], step);
            xcb_image_text_8(c, static_cast<uint8_t>(std::strlen(line)), terminal, text, 4,
                             static_cast<int16_t>(th - 3), line);
        }
        // The pointer wanders.
        const double t = step / 20.0;
        // Different rates on the two axes keep the path from repeating quickly, within 35% of the
        // screen's size from its centre.
        client.MovePointer(QPoint(w / 2 + int(w * 0.35 * std::sin(t * 0.7)),
                                  h / 2 + int(h * 0.35 * std::sin(t * 1.1))));
        // Every 8 seconds the editor is dragged for a second.
        const int phase = step % 160;
        // The first 20 steps of each 160-step (8 s) cycle; 20 moves of (12, 4) shift the editor by
        // (240, 80), and the direction alternates each cycle so it drifts back.
        if (phase < 20) {
            const int direction = (step / 160) % 2 ? 1 : -1;
            editorArea.translate(direction * 12, direction * 4);
            client.MoveWindow(editor, editorArea.topLeft());
        }
        xcb_flush(c);
    }
    xcb_disconnect(c);
}

}  // namespace recplay::bench
