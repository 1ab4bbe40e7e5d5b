#pragma once
// One screen-cast video stream read through libpipewire: the compositor's pictures in
// shared memory, with the areas they changed in (where the stream says) and the cursor's
// place and picture (where it is sent beside the picture).

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace recplay {

// The cursor as the stream last described it.
struct StreamCursor {
    bool visible = false;     // the stream places a cursor on the picture
    QPoint position;          // its hot spot, in picture pixels
    QPoint hotSpot;           // the hot spot inside its picture
    QImage shape;             // ARGB32; null until the stream sends one
    uint64_t shapeSerial = 0; // counts the shapes sent: a new number, a new shape
};

struct PipeWireStreamOptions {
    bool cursorMetadata = false;  // ask for the cursor beside the picture
    int formatSeconds = 10;       // how long Open waits for the format to be agreed
    int firstPictureMs = 1000;    // and then for the first picture
    int maxFramerate = 30;        // asked of the producer: pictures a second at most
};

// Reads one PipeWire video node on its own thread (PipeWire's thread loop); Take is called
// from one other thread. Each buffer's changed areas are converted into a staging picture as
// it comes and the buffer goes back at once; Take copies what changed since the last call.
class PipeWireScreenStream {
public:
    PipeWireScreenStream();
    ~PipeWireScreenStream();
    PipeWireScreenStream(const PipeWireScreenStream&) = delete;
    PipeWireScreenStream& operator=(const PipeWireScreenStream&) = delete;

    // Connects through fd (taken over: a connection from the portal, or -1 for the default
    // PipeWire server) to the node, agrees on a format and waits a little for the first
    // picture. False with the reason in error.
    bool Open(int fd, uint32_t nodeId, const PipeWireStreamOptions& options, std::string& error);

    // The size of the pictures, fixed when the format was first agreed.
    QSize Size() const;

    // Brings `picture` (Format_RGB32 of Size(), kept by the caller from call to call) up to
    // the latest picture, converting only what changed since the previous call, and appends
    // the areas that may have changed to `changed` (none when no new picture came). Reads
    // the cursor. False once the stream has ended; `error` then says why.
    bool Take(QImage& picture, std::vector<QRect>& changed, StreamCursor& cursor, std::string& error);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace recplay
