#pragma once
// A PipeWire video source for the stream tests: it sends pictures when told, in a layout other
// than the frame picture's (red first), each with the changed areas and the cursor beside it,
// as desktops that send the cursor apart do.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace recplay::testing {

// The cursor beside one buffer.
struct ProducedCursor {
    bool visible = true;
    QPoint position;
    QPoint hotSpot;
    QImage shape;              // ARGB32; null: no new shape in this buffer
    int32_t bitmapOffset = 0;  // 0: where it belongs; else written as this (a damaged buffer)
};

class TestProducer {
public:
    TestProducer(int width, int height);
    ~TestProducer();
    // Connected and streaming to a consumer: true once a consumer took the stream's format.
    bool WaitStreaming();
    uint32_t NodeId() const;

    // Sends `picture` (RGB32 of the producer's size; null: a buffer with the cursor only) with
    // the changed areas (none: no damage metadata) and the cursor.
    bool Send(const QImage& picture, const std::vector<QRect>& damage, const ProducedCursor& cursor);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace recplay::testing
