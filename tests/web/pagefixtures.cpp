// Writes the player files the share page's browser tests export and open (web/tests/), with
// what the tests check them against in FOLDER/truth.json:
//
//   desktop    the desktop demo, 320 x 240 at 10 frames a second, coded ext2 (lossless),
//              with its cursor, clicks and overlay text; after its 80 frames the screen and
//              the cursor stay still for 60 frames (frames 80 … 139) and then change again
//              for 20 frames. Its sound, a packed wave track, is a tone except over the still
//              frames, so that frames 80 … 119 are an idle stretch (key frames every 60
//              frames: key frame 120 is written after changes and counts as one).
//   photos     the heavy demo (photo-like pictures, JPEG), 320 x 240, 6 s, locked by the
//              password "page pass": its whole-frame pictures carry scrambled regions.
//   manytiles  400 x 300, 3000 frames of 96 small tiles each (288,000 tiles), one key frame:
//              a recording over what a page can replay from its own key frames.
//
//   page_fixtures FOLDER

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include "audio/audiotrack.h"
#include "writer/audiotrackwriter.h"
#include "writer/demo.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace {

using namespace recplay;

constexpr int kRate = 22050;

void Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Stands in front of the recordings: the page export never looks at it.
const std::vector<uint8_t> kProgram(64, 0x90);

// A 440 Hz tone over [0, seconds) except over [quietFrom, quietTo).
std::vector<uint8_t> ToneWithPause(double seconds, double quietFrom, double quietTo) {
    std::vector<uint8_t> pcm;
    for (int i = 0; i < int(seconds * kRate); ++i) {
        const double t = double(i) / kRate;
        const bool quiet = t >= quietFrom && t < quietTo;
        const auto v = quiet ? int16_t{0} : int16_t(12000 * std::sin(2 * std::numbers::pi * 440 * t));
        pcm.push_back(uint8_t(v & 0xFF));
        pcm.push_back(uint8_t((v >> 8) & 0xFF));
    }
    return pcm;
}

std::string Desktop(const std::filesystem::path& folder) {
    DemoOptions d;
    d.width = 320;
    d.height = 240;
    d.seconds = 8;
    d.framesPerSecond = 10;
    d.overlayText = "page test";
    d.windowTitle = "Desktop <test> & co";
    RecordingOptions o = MakeDemoRecordingOptions(d);
    o.keyFrameInterval = 60;
    const std::vector<uint8_t> pcm = ToneWithPause(16, 8, 14);
    o.audioTrack = WritePackedWaveTrack(WaveFormat::Pcm(1, kRate, 16), pcm);
    o.audioPlacement = AudioPlacement::BeforeFrames;
    o.audioKind = akPackedWave;
    const auto scene = MakeDemoScene(d);
    RecordingWriter writer(o);
    // Per frame: where the cursor's opaque pixels lie on the screen (left, top, right and bottom
    // edges, inclusive).
    std::string cursors = "[";
    QImage shape;
    const auto note = [&](const CursorSample& c) {
        if (!c.shape.isNull()) shape = c.shape.convertToFormat(QImage::Format_ARGB32);
        int left = shape.width(), top = shape.height(), right = -1, bottom = -1;
        for (int y = 0; y < shape.height(); ++y)
            for (int x = 0; x < shape.width(); ++x)
                if (qAlpha(shape.pixel(x, y)) > 0) {
                    left = std::min(left, x), top = std::min(top, y);
                    right = std::max(right, x), bottom = std::max(bottom, y);
                }
        cursors += (cursors.size() > 1 ? ",[" : "[") + std::to_string(c.x + left) + "," +
                   std::to_string(c.y + top) + "," + std::to_string(c.x + right) + "," +
                   std::to_string(c.y + bottom) + "]";
    };
    const auto add = [&](int32_t sceneFrame) {
        const CursorSample c = scene->Cursor(sceneFrame);
        writer.AddFrame(scene->Picture(sceneFrame), c);
        note(c);
    };
    for (int32_t k = 0; k < 80; ++k) add(k);
    for (int32_t k = 80; k < 140; ++k) {
        CursorSample still = scene->Cursor(79);
        still.shape = QImage();
        writer.AddFrame(scene->Picture(79), still);
        note(still);
    }
    for (int32_t k = 40; k < 60; ++k) add(k);
    cursors += "]";
    Save(folder / "desktop", MakeSingleRecordingPlayerFile(kProgram, writer));
    std::string clicks = "[";
    for (const ClickMark& c : o.clicks)
        clicks += (clicks.size() > 1 ? ",[" : "[") + std::to_string(c.frame) + "," + std::to_string(c.x) +
                  "," + std::to_string(c.y) + ",\"" + c.kind + "\"]";
    clicks += "]";
    return "\"desktop\":{\"frames\":160,\"interval\":100,\"width\":320,\"height\":240,\"idle\":[80,120],"
           "\"cursors\":" + cursors + ",\"clicks\":" + clicks + "}";
}

std::string Photos(const std::filesystem::path& folder) {
    DemoOptions d = HeavyDemoOptions();
    d.width = 320;
    d.height = 240;
    d.seconds = 6;
    d.framesPerSecond = 10;
    d.keyFrameSeconds = 2;
    d.withSound = false;
    DemoLock lock;
    lock.mode = ProtectionMode::Password;
    lock.password = "page pass";
    Save(folder / "photos", MakeDemoPlayerFile(kProgram, d, lock));
    return "\"photos\":{\"frames\":60,\"interval\":100,\"password\":\"page pass\"}";
}

std::string ManyTiles(const std::filesystem::path& folder) {
    RecordingOptions o;
    o.width = 400;
    o.height = 300;
    o.frameInterval = 100;
    o.keyFrameInterval = 0;
    o.cursorRecorded = false;
    o.picture.coding = PictureCoding::Extended2;
    RecordingWriter writer(o);
    QImage first(400, 300, QImage::Format_RGB32);
    first.fill(QColor(40, 60, 90));
    writer.AddFrame(first, {});
    constexpr int kFrames = 3000, kTiles = 96;
    uint32_t seed = 7;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int f = 1; f < kFrames; ++f) {
        std::vector<std::pair<QRect, QImage>> tiles;
        for (int t = 0; t < kTiles; ++t) {
            const QRect r(int(next() % 49) * 8, int(next() % 36) * 8, 8, 8);
            QImage tile(8, 8, QImage::Format_RGB32);
            tile.fill(QColor::fromRgb(next() | 0xFF000000u));
            QPainter(&tile).fillRect(2, 2, 4, 4, QColor::fromRgb(next() | 0xFF000000u));
            tiles.emplace_back(r, tile);
        }
        writer.AddFrameTiles({}, tiles);
    }
    Save(folder / "manytiles", MakeSingleRecordingPlayerFile(kProgram, writer));
    return "\"manytiles\":{\"frames\":3000,\"tiles\":" + std::to_string(kFrames * kTiles - kTiles + 1) + "}";
}

}  // namespace

int main(int argc, char** argv) {
    // Fonts for the overlay text and the demo's text need a GUI application; no window shows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_fixtures FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::string truth = "{" + Desktop(folder) + "," + Photos(folder) + "," + ManyTiles(folder) + "}\n";
    std::ofstream(folder / "truth.json") << truth;
    return 0;
}
