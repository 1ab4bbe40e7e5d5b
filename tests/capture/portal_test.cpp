// The screen-cast portal and its PipeWire stream against a real headless desktop (sway with
// xdg-desktop-portal-wlr and PipeWire, started by wayland-session.sh): the pictures the
// test client shows arrive exactly, the person is asked once and the restore token spares
// the next request, a refusal and the end of the stream are reported.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <chrono>
#include <csignal>
#include <thread>

#include "capture/portalcapturesource.h"
#include "capture/screencastportal.h"
#include "capture/waylanddesktop.h"

namespace recplay {
namespace {

using namespace std::chrono_literals;
using testing::ChooserCalls;
using testing::DifferingPixels;
using testing::ExpectedPicture;
using testing::PictureClient;
using testing::SessionFile;
using testing::SetChooserAnswer;

// Grabs until the picture equals `expected` or two seconds pass; the changed areas
// reported meanwhile are collected.
bool GrabUntil(CaptureSource& source, const QImage& expected, std::vector<QRect>* changed = nullptr,
               CapturedFrame* last = nullptr) {
    // Each try grabs once, so even a first grab that already matches returns at once. At most one
    // grab starts after the two seconds have passed.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    do {
        auto frame = source.Grab();
        // A failed grab ends the wait at once with false; only a picture that does not match yet
        // is retried.
        if (!frame.ok()) return false;
        // The areas of every grab are added, including grabs before the match, so the caller sees
        // everything reported since the wait began.
        if (changed) changed->insert(changed->end(), frame->changed.begin(), frame->changed.end());
        // The last frame is kept even when the wait fails, so the caller can count the pixels that
        // still differ.
        if (last) *last = *frame;
        if (*frame->picture == expected) return true;
        // With 20 ms pauses, the two seconds allow roughly a hundred tries.
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Starts a source; on failure the reason goes into the test's message.
::testing::AssertionResult Started(PortalCaptureSource& source, const CaptureTarget& target,
                                   const CaptureOptions& options) {
    const Status status = source.Start(target, options);
    // As an AssertionResult, a failed start shows the source's error detail inside the ASSERT_TRUE
    // message.
    if (status.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << status.error().detail;
}

// Without the cursor, the captured pictures can equal the client's expected pictures pixel for
// pixel.
CaptureOptions NoCursor() {
    CaptureOptions options;
    options.cursor = false;
    return options;
}

TEST(PortalCapture, OffersMonitorsAndAPersistentPermission) {
    ScreenCastPortal portal;
    auto offer = portal.Connect();
    ASSERT_TRUE(offer.ok()) << offer.error->message;
    EXPECT_TRUE(offer.value.sourceTypes & portal::kMonitor);
    EXPECT_TRUE(offer.value.cursorModes & portal::kCursorEmbedded);
    EXPECT_GE(offer.value.version, 4u) << "persist mode needs version 4";
}

TEST(PortalCapture, PicturesArriveExactlyWithTheirChangedAreas) {
    PictureClient client;
    ASSERT_FALSE(client.Size().isEmpty()) << "the test client did not start";
    PortalCaptureSource source;
    // An empty target must give frames exactly the client's size.
    ASSERT_TRUE(Started(source, {}, NoCursor()));
    ASSERT_EQ(source.FrameSize(), client.Size());

    CapturedFrame frame;
    // Picture 0 is awaited first, so each later change is measured from a known picture.
    ASSERT_TRUE(GrabUntil(source, ExpectedPicture(0, client.Size()), nullptr, &frame));
    for (int n : {1, 2}) {
        ASSERT_TRUE(client.Show(n));
        std::vector<QRect> changed;
        const QImage expected = ExpectedPicture(n, client.Size());
        ASSERT_TRUE(GrabUntil(source, expected, &changed, &frame))
            << "picture " << n << ": " << DifferingPixels(*frame.picture, expected) << " pixels differ";
        EXPECT_TRUE(frame.changesKnown);
        QRect all;
        // The union of all reported areas must cover the whole frame. For example, two halves of
        // 320 px each join into the full 640 px width.
        for (const QRect& r : changed) all |= r;
        EXPECT_EQ(all, QRect(QPoint(0, 0), client.Size())) << "a whole new picture changes everything";
    }
    // A grab with nothing new must still know its changes and keep picture 2.
    auto still = source.Grab();
    ASSERT_TRUE(still.ok());
    EXPECT_TRUE(still->changesKnown);
    EXPECT_EQ(*still->picture, ExpectedPicture(2, client.Size()));
    EXPECT_FALSE(still->cursor.visible) << "no cursor was asked for";
}

TEST(PortalCapture, ARegionIsCutFromTheMonitor) {
    PictureClient client;
    ASSERT_FALSE(client.Size().isEmpty());
    CaptureTarget target;
    target.kind = CaptureTarget::Kind::Region;
    // Frames must have the region's size, 320x200, and equal the same cut from the full expected
    // picture.
    target.region = QRect(100, 50, 320, 200);
    PortalCaptureSource source;
    ASSERT_TRUE(Started(source, target, NoCursor()));
    ASSERT_EQ(source.FrameSize(), target.region.size());
    ASSERT_TRUE(client.Show(3));
    EXPECT_TRUE(GrabUntil(source, ExpectedPicture(3, client.Size()).copy(target.region)));

    // This region starts 10 px before the right edge and is 20 px wide, so its last 10 columns lie
    // outside and Start must fail.
    target.region = QRect(QPoint(client.Size().width() - 10, 0), QSize(20, 20));
    PortalCaptureSource outside;
    EXPECT_FALSE(outside.Start(target, NoCursor()).ok());
}

TEST(PortalCapture, ThePermissionIsAskedOnceAndAskAsksAgain) {
    // Calls are counted from here, since earlier tests may already have asked.
    const int before = ChooserCalls();
    {
        // forgetPermission makes the source ask even when a restore token is kept.
        PortalCaptureSource first(PortalSourceSettings{.forgetPermission = true, .stopRequested = {}});
        ASSERT_TRUE(Started(first, {}, {}));
        // The cursor comes only in the picture on this desktop, and clicks never: both said.
        EXPECT_EQ(first.Notices().size(), 2u);
    }
    EXPECT_EQ(ChooserCalls(), before + 1) << "the first request asks";
    for (int run = 0; run < 2; ++run) {
        PortalCaptureSource again;
        ASSERT_TRUE(Started(again, {}, {}));
    }
    EXPECT_EQ(ChooserCalls(), before + 1) << "the kept restore token spares the question";

    // The chooser is asked again although a token exists.
    PortalCaptureSource asking(PortalSourceSettings{.forgetPermission = true, .stopRequested = {}});
    ASSERT_TRUE(Started(asking, {}, {}));
    EXPECT_EQ(ChooserCalls(), before + 2) << "--ask asks again";

    // Another kind of source has a permission of its own.
    CaptureTarget second;
    second.kind = CaptureTarget::Kind::Monitor;
    // Monitor 1 is another kind of source, with a permission of its own, so the chooser is asked a
    // third time.
    second.monitor = 1;
    PortalCaptureSource other;
    ASSERT_TRUE(Started(other, second, {}));
    EXPECT_EQ(ChooserCalls(), before + 3);
}

TEST(PortalCapture, NoPortalIsAClearError) {
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The bus address is restored before any assertion, so a failure here cannot leave later tests
    // without a bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    const Status status = PortalCaptureSource().Start({}, {});
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().detail.find("D-Bus"), std::string::npos) << status.error().detail;
}

TEST(PortalCapture, RefusalsAndTheEndOfTheStreamAreReported) {
    ASSERT_TRUE(SetChooserAnswer("refuse"));
    // forgetPermission makes the chooser be asked, so the refusal is actually given instead of a
    // kept token being used.
    PortalCaptureSource refused(PortalSourceSettings{.forgetPermission = true, .stopRequested = {}});
    const Status status = refused.Start({}, {});
    // The chooser's answer is reset before asserting, so later requests get the default answer
    // even if this test fails.
    SetChooserAnswer("");
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().detail.find("refused"), std::string::npos) << status.error().detail;

    CaptureTarget window;
    window.kind = CaptureTarget::Kind::Window;
    window.window = 42;
    EXPECT_FALSE(PortalCaptureSource().Start(window, {}).ok()) << "Wayland windows have no id";

    // The desktop's screen-cast service going away ends the stream (this test comes last:
    // the session has no portal afterwards).
    PortalCaptureSource source;
    ASSERT_TRUE(Started(source, {}, NoCursor()));
    // One good grab shows that the stream runs before its backend is killed.
    ASSERT_TRUE(source.Grab().ok());
    QFile pidFile(SessionFile("portal-backend.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    // toInt gives 0 for unreadable text, which the next check rejects before kill is called.
    const pid_t backend = pidFile.readAll().trimmed().toInt();
    ASSERT_GT(backend, 0);
    // The backend is stopped from outside; this is why this test comes last.
    ASSERT_EQ(kill(backend, SIGTERM), 0);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    Result<CapturedFrame> frame = source.Grab();
    // The source is polled every 50 ms for up to 5 s. The loop stops at the first failed grab.
    while (frame.ok() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        frame = source.Grab();
    }
    ASSERT_FALSE(frame.ok()) << "the end of the stream must end the capture";
    // The end of the stream must come with a reason, not an empty detail.
    EXPECT_FALSE(frame.error().detail.empty());
}

}  // namespace
}  // namespace recplay
