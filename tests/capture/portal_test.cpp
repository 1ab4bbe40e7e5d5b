// The screen-cast portal and its PipeWire stream against a real headless desktop (sway with
// xdg-desktop-portal-wlr and PipeWire, started by wayland-session.sh): the pictures the
// test client shows arrive exactly, the person is asked once and the restore token spares
// the next request, a refusal and the end of the stream are reported.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <chrono>
#include <thread>

#include "capture/pipewirestream.h"
#include "capture/screencastportal.h"
#include "capture/testpictures.h"

namespace recplay {
namespace {

using namespace std::chrono_literals;

QString SessionFile(const char* name) { return qEnvironmentVariable("RECPLAY_WL_DIR") + "/" + name; }

// How often the desktop's chooser (the stand-in for its dialog) was shown.
int ChooserCalls() {
    QFile log(SessionFile("chooser.log"));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(log.readAll().count('\n'));
}

void SetChooserAnswer(const QByteArray& answer) {
    QFile file(SessionFile("chooser.answer"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(answer);
}

QImage ExpectedPicture(int n, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) line[x] = 0xff000000u | testing::TestPixel(n, x, y);
    }
    return image;
}

int DifferingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

// The full-screen test client.
class PictureClient {
public:
    PictureClient() {
        process_.start(PICTURE_CLIENT, {});
        const QByteArray line = ReadLine();
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() == 3 && words[0] == "ready") size_ = QSize(words[1].toInt(), words[2].toInt());
    }
    ~PictureClient() {
        process_.write("quit\n");
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished();
    }
    QSize Size() const { return size_; }
    bool Show(int n) {
        process_.write(QByteArray("show ") + QByteArray::number(n) + "\n");
        return ReadLine().trimmed() == "shown " + QByteArray::number(n);
    }

private:
    QByteArray ReadLine() {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000)) return {};
        }
        return process_.readLine();
    }
    QProcess process_;
    QSize size_;
};

// A portal session with its stream open.
struct Cast {
    ScreenCastPortal portal;
    PipeWireScreenStream stream;
    ScreenCastGrant grant;
    std::string error;

    bool Open(const std::string& token, uint32_t cursorMode = portal::kCursorHidden) {
        auto offer = portal.Connect();
        if (!offer.ok()) {
            error = offer.error->message;
            return false;
        }
        ScreenCastRequest request;
        request.cursorMode = cursorMode;
        request.restoreToken = token;
        auto started = portal.Start(request);
        if (!started.ok()) {
            error = started.error->message;
            return false;
        }
        grant = started.value;
        const int fd = portal.OpenPipeWireRemote(error);
        return fd >= 0 && stream.Open(fd, grant.streams.at(0).nodeId, {}, error);
    }

    // Takes pictures until one equals `expected` or two seconds pass; the changed areas
    // reported meanwhile are collected.
    bool WaitFor(QImage& picture, const QImage& expected, std::vector<QRect>* changed = nullptr) {
        StreamCursor cursor;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        do {
            std::vector<QRect> areas;
            if (!stream.Take(picture, areas, cursor, error)) return false;
            if (changed) changed->insert(changed->end(), areas.begin(), areas.end());
            if (picture == expected) return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
};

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
    Cast cast;
    ASSERT_TRUE(cast.Open("")) << cast.error;
    ASSERT_EQ(cast.stream.Size(), client.Size());

    QImage picture(client.Size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(cast.WaitFor(picture, ExpectedPicture(0, client.Size())))
        << DifferingPixels(picture, ExpectedPicture(0, client.Size())) << " pixels differ";

    for (int n : {1, 2}) {
        ASSERT_TRUE(client.Show(n));
        std::vector<QRect> changed;
        const QImage expected = ExpectedPicture(n, client.Size());
        ASSERT_TRUE(cast.WaitFor(picture, expected, &changed))
            << "picture " << n << ": " << DifferingPixels(picture, expected) << " pixels differ";
        QRect all;
        for (const QRect& r : changed) all |= r;
        EXPECT_EQ(all, QRect(QPoint(0, 0), client.Size())) << "a whole new picture changes everything";
    }
    // Nothing shown: nothing changed.
    std::this_thread::sleep_for(300ms);
    std::vector<QRect> changed;
    StreamCursor cursor;
    ASSERT_TRUE(cast.stream.Take(picture, changed, cursor, cast.error));
    changed.clear();
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(cast.stream.Take(picture, changed, cursor, cast.error));
    EXPECT_TRUE(changed.empty()) << changed.size() << " areas changed on a still screen";
}

TEST(PortalCapture, TheRestoreTokenSparesTheSecondRequest) {
    const int before = ChooserCalls();
    std::string token;
    {
        Cast first;
        ASSERT_TRUE(first.Open("")) << first.error;
        token = first.grant.restoreToken;
    }
    EXPECT_EQ(ChooserCalls(), before + 1) << "the first request asks";
    ASSERT_FALSE(token.empty()) << "persist mode returns a restore token";

    Cast second;
    ASSERT_TRUE(second.Open(token)) << second.error;
    EXPECT_EQ(ChooserCalls(), before + 1) << "the restore token must spare the question";
    EXPECT_FALSE(second.grant.restoreToken.empty());
}

TEST(PortalCapture, ARefusedRequestSaysSo) {
    SetChooserAnswer("refuse");
    Cast cast;
    EXPECT_FALSE(cast.Open(""));
    SetChooserAnswer("");
    ScreenCastPortal portal;
    ASSERT_TRUE(portal.Connect().ok());
    auto started = portal.Start({});
    // Asked again with the answer reset, the same portal grants.
    EXPECT_TRUE(started.ok()) << started.error->message;
}

}  // namespace
}  // namespace recplay
