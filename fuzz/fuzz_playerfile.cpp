// Feeds arbitrary bytes to the player file readers and the frame decoder, as the player
// would use them: locate, open every recording, play every frame, replay to a few targets.

#include <QGuiApplication>
#include <cstdint>

#include "container/playerfile.h"
#include "platform/messages.h"
#include "platform/stream.h"
#include "video/framereader.h"
#include "video/recordingopen.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static QGuiApplication app(qtArgc, *argv);
    recplay::SetMessageHandler([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recplay;
    MemoryStream stream{std::span<const uint8_t>(data, size)};
    auto layout = LocateRecordings(stream);
    if (!layout) return 0;
    for (const CatalogEntry& entry : layout->catalog) {
        auto opened = OpenRecording(stream, entry, MakeProtection(*layout, "fuzz"));
        if (!opened) continue;
        RecordingState& s = opened->state;
        FrameDecoder decoder(s);
        const int32_t frames = std::min(s.FrameCount(), 300);
        if (DecodeFirstFrame(decoder))
            for (int32_t k = 1; k < frames && ReadFrame(decoder, k); ++k) {
            }
        for (int32_t t : {frames - 2, frames / 2, 0, -1}) {
            if (t + 1 >= s.FrameCount()) continue;
            decoder.ReplayToFrame(t);
            ReadCursorAhead(s);
            ReadFrame(decoder, t + 1);
        }
    }
    return 0;
}
