// The X11 capture source against a real X server (Xvfb, started here), with and without the
// MIT-SHM and DAMAGE extensions: pictures exactly as drawn, changed areas, the cursor, clicks,
// regions, monitors, a followed window, the interactive choice, and the errors.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "capture/framechanges.h"
#include "capture/requireserver.h"
#include "capture/testservers.h"
#include "capture/x11capturesource.h"
#include "capture/x11geometry.h"
#include "capture/xtestclient.h"

namespace recplay {
namespace {

using test::ColourfulPicture;
using test::XTestClient;
using test::XvfbServer;

// The Xvfb screen size. SetUp covers the whole screen with picture 1.
constexpr int kWidth = 640, kHeight = 480;

// name becomes the suffix of the test name. extra goes to Xvfb, where each "-extension NAME" pair
// turns NAME off.
struct ServerKind {
    const char* name;
    QStringList extra;
    bool fast;  // MIT-SHM and DAMAGE on
};

// Starts from a null rectangle, which united with r gives r, so an empty vector gives a null
// rectangle.
QRect Union(const std::vector<QRect>& rects) {
    QRect all;
    for (const QRect& r : rects) all = all.united(r);
    return all;
}

QRect Union(const std::vector<Tile>& tiles) {
    QRect all;
    for (const Tile& t : tiles) all = all.united(t.first);
    return all;
}

// Each test gets its own Xvfb with the parameter's extra arguments and a client that has already
// drawn screen_ at the origin.
class X11Capture : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override {
        RECPLAY_REQUIRE_SERVER("Xvfb");
        server_ = std::make_unique<XvfbServer>(kWidth, kHeight, GetParam().extra);
        ASSERT_FALSE(server_->Display().empty()) << "Xvfb did not start";
        client_ = std::make_unique<XTestClient>(server_->Display());
        ASSERT_TRUE(client_->Connected());
        screen_ = ColourfulPicture(kWidth, kHeight, 1);
        client_->Put(screen_, {0, 0});
    }

    // On failure the error is recorded as a test failure and null is returned, so callers
    // ASSERT_TRUE on the result.
    std::unique_ptr<X11CaptureSource> Started(const CaptureTarget& target) {
        auto source = X11CaptureSource::Connect(server_->Display());
        EXPECT_TRUE(source.ok()) << source.error();
        if (!source) return nullptr;
        Status s = (*source)->Start(target, {});
        EXPECT_TRUE(s.ok()) << s.error();
        return s ? std::move(*source) : nullptr;
    }

    // Grabs after the server has sent everything about what the client did.
    CapturedFrame Grab(X11CaptureSource& source) {
        client_->Sync();
        Result<CapturedFrame> frame = source.Grab();
        EXPECT_TRUE(frame.ok()) << frame.error();
        // A failed grab yields an empty frame, so the assertions that follow fail instead of
        // crashing.
        return frame ? *frame : CapturedFrame{};
    }

    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XTestClient> client_;
    QImage screen_;
};

TEST_P(X11Capture, WholeScreenGivesTheDrawnPicturesTheirChangesCursorAndClicks) {
    auto source = Started({});
    ASSERT_TRUE(source);
    EXPECT_EQ(source->FrameSize(), QSize(kWidth, kHeight));
    const bool fast = GetParam().fast;
    // With both extensions off the source reports exactly two notices; with them on, none.
    EXPECT_EQ(source->Notices().size(), fast ? 0u : 2u);

    FrameChanges changes(source->FrameSize());
    CapturedFrame first = Grab(*source);
    ASSERT_TRUE(first.picture);
    EXPECT_EQ(*first.picture, screen_);
    EXPECT_FALSE(first.changesKnown);
    // The first frame has no change information, so FrameChanges treats the whole 640×480 frame as
    // changed.
    EXPECT_EQ(Union(changes.Take(first)).size(), QSize(kWidth, kHeight));

    // A drawn patch: only the blocks around it become tiles.
    const QImage patch = ColourfulPicture(100, 60, 2);
    client_->Put(patch, {200, 150});
    const QImage expected = test::Painted(screen_, patch, {200, 150});
    CapturedFrame second = Grab(*source);
    EXPECT_EQ(*second.picture, expected);
    EXPECT_EQ(second.changesKnown, fast);
    if (fast) {
        EXPECT_TRUE(Union(second.changed).contains(QRect(200, 150, 100, 60)));
    }
    const std::vector<Tile> tiles = changes.Take(second);
    // The patch covers x 200–299 and y 150–209. Rounded out to 32-pixel blocks that is x 192–319
    // and y 128–223, so 128×96 at (192, 128).
    EXPECT_EQ(Union(tiles), QRect(192, 128, 128, 96));  // 32-pixel blocks
    for (const Tile& t : tiles) EXPECT_EQ(t.second, expected.copy(t.first));

    // Nothing drawn: with DAMAGE nothing is even looked at.
    CapturedFrame still = Grab(*source);
    if (fast) {
        // With DAMAGE the source knows nothing changed. Without it, comparing finds nothing, so
        // Take is empty either way.
        EXPECT_TRUE(still.changesKnown && still.changed.empty());
    }
    EXPECT_TRUE(changes.Take(still).empty());

    client_->MovePointer({123, 77});
    CapturedFrame moved = Grab(*source);
    EXPECT_TRUE(moved.cursor.visible);
    EXPECT_EQ(moved.cursor.position, QPoint(123, 77));
    ASSERT_TRUE(moved.cursor.shape);
    EXPECT_FALSE(moved.cursor.shape->image.isNull());
    EXPECT_TRUE(moved.clicks.empty());

    // The recorder handles the source's events as they come, so a press is placed before
    // the pointer moves on.
    client_->MovePointer({300, 200});
    client_->Click(1);
    ASSERT_TRUE(source->HandleEvents().ok());
    client_->MovePointer({310, 220});
    client_->Click(3);
    client_->Click(4);  // the wheel: not a click
    CapturedFrame clicked = Grab(*source);
    ASSERT_EQ(clicked.clicks.size(), 2u);
    EXPECT_EQ(clicked.clicks[0].button, 1);
    EXPECT_EQ(clicked.clicks[0].position, QPoint(300, 200));
    EXPECT_EQ(clicked.clicks[1].button, 3);
    EXPECT_EQ(clicked.clicks[1].position, QPoint(310, 220));
    EXPECT_LE(clicked.clicks[0].time, clicked.clicks[1].time);
    EXPECT_EQ(clicked.cursor.shape, moved.cursor.shape);  // the same shape, not fetched again

    // A cursor larger than a recording holds is made smaller, its hot spot with it.
    client_->SetRootCursor({400, 300}, {200, 100});
    client_->MovePointer({320, 240});
    CapturedFrame large = Grab(*source);
    ASSERT_TRUE(large.cursor.shape);
    EXPECT_EQ(large.cursor.shape->image.size(), QSize(256, 192));
    EXPECT_EQ(large.cursor.shape->hotSpot, QPoint(128, 64));
    EXPECT_EQ(qAlpha(large.cursor.shape->image.pixel(10, 10)), 255);
    source->Stop();
}

TEST_P(X11Capture, RegionsAndMonitorsAreCutFromTheScreen) {
    RECPLAY_REQUIRE_SERVER("xrandr");
    // Returns the index of the right-hand monitor, or a negative value when the split fails.
    const int right = test::SplitIntoTwoMonitors(*client_, server_->Display(), kWidth, kHeight);
    ASSERT_GE(right, 0);
    auto probe = X11CaptureSource::Connect(server_->Display());
    ASSERT_TRUE(probe.ok());
    Result<std::vector<MonitorInfo>> monitors = (*probe)->ListMonitors();
    ASSERT_TRUE(monitors.ok());
    EXPECT_EQ((*monitors)[static_cast<size_t>(right)].area, QRect(320, 0, 320, 480));

    CaptureTarget monitor;
    monitor.kind = CaptureTarget::Kind::Monitor;
    monitor.monitor = right;
    auto onMonitor = Started(monitor);
    ASSERT_TRUE(onMonitor);
    EXPECT_EQ(*Grab(*onMonitor).picture, screen_.copy(320, 0, 320, 480));

    CaptureTarget region;
    region.kind = CaptureTarget::Kind::Region;
    region.region = QRect(10, 20, 200, 100);
    auto inRegion = Started(region);
    ASSERT_TRUE(inRegion);
    client_->MovePointer({50, 60});
    CapturedFrame frame = Grab(*inRegion);
    EXPECT_EQ(*frame.picture, screen_.copy(region.region));
    // Cursor positions are relative to the region: (50, 60) − (10, 20) = (40, 40).
    EXPECT_EQ(frame.cursor.position, QPoint(40, 40));
}

TEST_P(X11Capture, AWindowIsFollowedAsItMoves) {
    const xcb_window_t window = client_->MakeWindow(QRect(50, 40, 200, 150), qRgb(200, 0, 0));
    const QImage content = ColourfulPicture(200, 150, 3);
    client_->Put(content, {0, 0}, window);
    CaptureTarget target;
    target.kind = CaptureTarget::Kind::Window;
    target.window = window;
    auto source = Started(target);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->FrameSize(), QSize(200, 150));
    EXPECT_EQ(*Grab(*source).picture, content);

    client_->MoveWindow(window, {300, 250});
    CapturedFrame moved = Grab(*source);
    EXPECT_EQ(*moved.picture, content);
    // After the window moves, the source reports its changes as unknown.
    EXPECT_FALSE(moved.changesKnown);

    // Half off the screen: what lies outside it is black.
    client_->MoveWindow(window, {540, 400});
    CapturedFrame off = Grab(*source);
    QImage black(200, 150, QImage::Format_RGB32);
    black.fill(Qt::black);
    // At (540, 400) on a 640×480 screen, only the top-left 100×80 of the 200×150 window is on
    // screen.
    const QImage expected = test::Painted(black, content.copy(0, 0, 100, 80), {0, 0});
    EXPECT_EQ(*off.picture, expected);

    client_->MovePointer({560, 410});
    client_->Click(1);
    CapturedFrame clicked = Grab(*source);
    ASSERT_EQ(clicked.clicks.size(), 1u);
    // Clicks are relative to the window: (560, 410) − (540, 400) = (20, 10).
    EXPECT_EQ(clicked.clicks[0].position, QPoint(20, 10));
}

TEST_P(X11Capture, ThePersonChoosesARectangleOrAWindow) {
    const xcb_window_t window = client_->MakeWindow(QRect(400, 300, 120, 90), qRgb(0, 90, 0));
    struct Case {
        const char* name;
        std::vector<QPoint> path;  // pressed at the first point, released at the last
        QSize size;
    };
    const Case cases[] = {
        {"drag", {{100, 100}, {180, 150}, {300, 250}}, QSize(200, 150)},
        {"click on a window", {{450, 330}, {451, 331}}, QSize(120, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The person, on a connection and thread of their own, once the choice is waited for.
        std::thread person([&] {
            XTestClient hand(server_->Display());
            // The delay lets Start begin waiting for the choice on this thread before the press
            // arrives. The drag from (100, 100) to (300, 250) gives 200×150; a click inside the
            // window gives its 120×90.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            hand.MovePointer(c.path.front());
            hand.Button(1, true);
            for (const QPoint& p : c.path) hand.MovePointer(p);
            hand.Button(1, false);
        });
        CaptureTarget select;
        select.kind = CaptureTarget::Kind::Select;
        auto source = Started(select);
        person.join();
        ASSERT_TRUE(source);
        EXPECT_EQ(source->FrameSize(), c.size);
    }
    (void)window;
}

TEST_P(X11Capture, BadTargetsAreRefusedWithAClearError) {
    auto source = X11CaptureSource::Connect(server_->Display());
    ASSERT_TRUE(source.ok());
    struct Case {
        const char* name;
        CaptureTarget target;
        const char* says;
    };
    // Fields in order: kind, monitor, region, window. (600, 400, 100, 100) runs past the 640×480
    // screen.
    CaptureTarget outside{CaptureTarget::Kind::Region, 0, QRect(600, 400, 100, 100), 0};
    CaptureTarget empty{CaptureTarget::Kind::Region, 0, QRect(10, 10, 0, 5), 0};
    CaptureTarget noWindow{CaptureTarget::Kind::Window, 0, {}, 0x3fffff};
    CaptureTarget noMonitor{CaptureTarget::Kind::Monitor, 7, {}, 0};
    const Case cases[] = {
        {"region outside", outside, "does not lie inside the screen"},
        {"empty region", empty, "does not lie inside the screen"},
        {"no such window", noWindow, "no window 0x3fffff"},
        {"no such monitor", noMonitor, "no monitor 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status s = (*source)->Start(c.target, {});
        ASSERT_FALSE(s.ok());
        EXPECT_NE(s.error().detail.find(c.says), std::string::npos) << s.error().detail;
    }
}

TEST_P(X11Capture, TheServerGoingAwayEndsTheCapture) {
    auto source = Started({});
    ASSERT_TRUE(source);
    Grab(*source);
    // The server ends at once, so the next grab must fail and say so.
    server_->Kill();
    Result<CapturedFrame> frame = source->Grab();
    ASSERT_FALSE(frame.ok());
    EXPECT_NE(frame.error().detail.find("went away"), std::string::npos) << frame.error().detail;
}

// Each test runs once per server kind, named by ServerKind::name.
INSTANTIATE_TEST_SUITE_P(
    Servers, X11Capture,
    ::testing::Values(ServerKind{"WithShmAndDamage", {}, true},
                      ServerKind{"WithoutShmAndDamage",
                                 {"-extension", "MIT-SHM", "-extension", "DAMAGE"},
                                 false}),
    [](const ::testing::TestParamInfo<ServerKind>& info) { return info.param.name; });

TEST(X11CaptureConnect, NoServerIsAClearError) {
    auto source = X11CaptureSource::Connect(":987");
    ASSERT_FALSE(source.ok());
    EXPECT_NE(source.error().detail.find("cannot connect to the X display :987"),
              std::string::npos);
}

TEST(X11CaptureConnect, WindowIdsAreReadAsPeopleWriteThem) {
    EXPECT_EQ(ParseWindowId("0x1400003"), 0x1400003u);
    EXPECT_EQ(ParseWindowId("20971523"), 20971523u);
    // Rejected: empty, a bare prefix, zero, hex digits without the prefix, a negative number, a
    // bad hex digit, and a value too large for 32 bits.
    for (const char* bad : {"", "0x", "0", "12ab", "-5", "0x1g", "99999999999"})
        EXPECT_FALSE(ParseWindowId(bad)) << bad;
}

}  // namespace
}  // namespace recplay
