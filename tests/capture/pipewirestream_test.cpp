// The PipeWire stream reader against a test source in the session's PipeWire: pictures in a
// layout other than its own, their changed areas, and the cursor sent beside the picture
// (position, hot spot and picture), as GNOME's and KDE's screen casts send it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <spa/utils/defs.h>

#include "capture/pipewirestream.h"
#include "capture/testpictures.h"
#include "capture/testproducer.h"

namespace recplay {
namespace {

using namespace std::chrono_literals;
using testing::ProducedCursor;
using testing::TestProducer;

constexpr int kWidth = 64, kHeight = 48;

QImage Picture(int n) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) image.setPixel(x, y, 0xff000000u | testing::TestPixel(n, x, y));
    }
    return image;
}

QImage CursorPicture() {
    QImage shape(12, 16, QImage::Format_ARGB32);
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) shape.setPixel(x, y, qRgba(x * 20, y * 15, 200, (x + y) % 2 ? 255 : 0));
    }
    return shape;
}

// A producer and the reader connected to it.
struct Connected : ::testing::Test {
    std::unique_ptr<TestProducer> producer = std::make_unique<TestProducer>(kWidth, kHeight);
    PipeWireScreenStream stream;
    QImage picture{kWidth, kHeight, QImage::Format_RGB32};
    StreamCursor cursor;
    std::string error;

    void SetUp() override {
        const uint32_t node = producer->NodeId();
        ASSERT_NE(node, SPA_ID_INVALID) << "the test source did not register";
        PipeWireStreamOptions options;
        options.cursorMetadata = true;
        options.firstPictureMs = 0;
        ASSERT_TRUE(stream.Open(-1, node, options, error)) << error;
        ASSERT_TRUE(producer->WaitStreaming());
        ASSERT_EQ(stream.Size(), QSize(kWidth, kHeight));
        picture.fill(Qt::black);
    }

    // Sends one buffer and takes until its picture or cursor change arrives (two seconds).
    std::vector<QRect> SendAndTake(const QImage& sent, const std::vector<QRect>& damage, const ProducedCursor& c,
                                   const std::function<bool()>& arrived) {
        EXPECT_TRUE(producer->Send(sent, damage, c));
        std::vector<QRect> changed;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        do {
            EXPECT_TRUE(stream.Take(picture, changed, cursor, error)) << error;
            if (arrived()) break;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return changed;
    }
};

TEST_F(Connected, PicturesTheirChangedAreasAndTheCursorBesideThem) {
    ProducedCursor c;
    c.position = QPoint(20, 30);
    c.hotSpot = QPoint(3, 4);
    c.shape = CursorPicture();
    // The first picture: changed areas not said, so all of it.
    auto changed = SendAndTake(Picture(1), {}, c, [&] { return picture == Picture(1); });
    ASSERT_EQ(picture, Picture(1)) << "red-first pixels must arrive in exact colour";
    EXPECT_EQ(changed, std::vector<QRect>{QRect(0, 0, kWidth, kHeight)});
    ASSERT_TRUE(cursor.visible);
    EXPECT_EQ(cursor.position, QPoint(20, 30));
    EXPECT_EQ(cursor.hotSpot, QPoint(3, 4));
    EXPECT_EQ(cursor.shape, CursorPicture()) << "the cursor's picture with its alpha";
    const uint64_t firstShape = cursor.shapeSerial;

    // Picture 2 differs everywhere, but the stream says only one area changed: only that
    // area is taken (what the producer says is trusted; the recorder compares inside it).
    const QRect area(8, 4, 16, 10);
    QImage expected = Picture(1);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) expected.setPixel(x, y, Picture(2).pixel(x, y));
    }
    c.shape = QImage();  // the same shape: none sent
    c.position = QPoint(25, 31);
    changed = SendAndTake(Picture(2), {area}, c, [&] { return picture == expected; });
    EXPECT_EQ(picture, expected);
    EXPECT_EQ(changed, std::vector<QRect>{area});
    EXPECT_EQ(cursor.position, QPoint(25, 31));
    EXPECT_EQ(cursor.shapeSerial, firstShape) << "no new shape was sent";

    // A buffer with the cursor alone: it moves, the picture does not change.
    c.position = QPoint(40, 2);
    changed = SendAndTake(QImage(), {}, c, [&] { return cursor.position == QPoint(40, 2); });
    EXPECT_EQ(cursor.position, QPoint(40, 2));
    EXPECT_TRUE(changed.empty());

    // A cursor description pointing past its metadata is passed over; the position stands.
    c.position = QPoint(41, 3);
    c.shape = CursorPicture();
    c.bitmapOffset = 1 << 20;
    SendAndTake(QImage(), {}, c, [&] { return cursor.position == QPoint(41, 3); });
    EXPECT_EQ(cursor.position, QPoint(41, 3));
    EXPECT_EQ(cursor.shapeSerial, firstShape);

    // The cursor leaves the picture.
    c.visible = false;
    SendAndTake(QImage(), {}, c, [&] { return !cursor.visible; });
    EXPECT_FALSE(cursor.visible);
}

TEST_F(Connected, TheSourceGoingAwayEndsTheStream) {
    ASSERT_TRUE(producer->Send(Picture(1), {}, {}));
    producer.reset();
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    std::vector<QRect> changed;
    bool running = true;
    while (running && std::chrono::steady_clock::now() < deadline) {
        running = stream.Take(picture, changed, cursor, error);
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(running);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace recplay
