#pragma once
// Synthetic sessions for the demo player file and the benchmarks. The desktop session:
// windows that open and move, text typed into an editor, a menu opened by a click, a
// terminal printing lines, and a cursor gliding between the places it clicks. The heavy
// session: a browser showing full-screen photos and scrolling pages of them, where most of
// the screen changes from frame to frame.

#include <QImage>
#include <QPoint>
#include <QSize>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "container/waveformat.h"
#include "writer/recordingwriter.h"

namespace recplay {

// The smallest screen the demo scenes draw.
inline constexpr int32_t kDemoMinWidth = 64;
inline constexpr int32_t kDemoMinHeight = 48;

// Why a demo recording of this size cannot be written: smaller than the scenes draw, or
// larger than the player plays (a side over 16384 pixels, over 16 Mi pixels in all).
// Nothing when it can.
std::optional<std::string> DemoSizeProblem(int32_t width, int32_t height);

// Which session a demo recording shows.
enum class DemoSceneKind {
    Desktop,  // DemoScene
    Heavy,    // HeavyDemoScene
};

// The size, length, coding and player settings of a demo recording.
struct DemoOptions {
    DemoSceneKind scene = DemoSceneKind::Desktop;
    int32_t width = 1280;
    int32_t height = 720;
    int seconds = 60;
    int framesPerSecond = 10;
    int keyFrameSeconds = 10;
    PictureOptions picture{PictureCoding::Extended2};
    std::string overlayText = "recplay demo";
    bool withCursor = true;
    bool withSound = false;  // the demo melody as a Layer III sound track (kind 5)
    // Player settings.
    std::string windowTitle = "recplay demo";  // at most 23 characters are kept
    uint32_t backgroundColor = 0x00302820;     // 0x00BBGGRR
    bool showFrameCounter = true;
    bool showControlWindow = true;
    bool drawClickMarks = true;
    bool repeatAtEnd = false;
};

// How the pictures of a demo player file are locked.
struct DemoLock {
    ProtectionMode mode = ProtectionMode::None;
    int32_t keyNumber = 0;  // ProtectionMode::KeyNumber: non-zero
    std::string password;   // ProtectionMode::Password: 1 to 20 characters
};

// The pictures, cursor and clicks of a demo session; frame k depends on k alone, so frames
// can be asked for in any order.
class DemoFrames {
public:
    virtual ~DemoFrames() = default;

    virtual int32_t FrameCount() const = 0;
    // The screen at frame k.
    virtual QImage Picture(int32_t frame) const = 0;
    // The cursor at frame k; its shape is given at frame 0 and whenever it changes.
    virtual CursorSample Cursor(int32_t frame) const = 0;
    // The clicks of the whole session, in frame order.
    virtual const std::vector<ClickMark>& Clicks() const = 0;
};

// The desktop session. Text is drawn with fonts only when a QGuiApplication exists;
// otherwise text-like blocks stand in for the letters. Screens under 256 x 192 pixels get
// the session drawn at that size and shrunk, so that every window, icon and click fits.
class DemoScene : public DemoFrames {
public:
    explicit DemoScene(const DemoOptions& options);

    int32_t FrameCount() const override { return frameCount_; }
    QImage Picture(int32_t frame) const override;
    CursorSample Cursor(int32_t frame) const override;
    const std::vector<ClickMark>& Clicks() const override { return clicks_; }

private:
    struct Waypoint {
        double at;  // fraction of the session
        QPointF point;
        const char* click;  // click kind at arrival, or nullptr
    };
    double Fraction(int32_t frame) const { return double(frame) / frameCount_; }
    QPointF HotSpot(double u) const;
    bool TextCursorAt(double u) const;
    void PaintBackground();
    QPointF ToScreen(QPointF drawn) const;

    DemoOptions options_;
    QSize drawSize_;  // the size the session is drawn at: the screen's, or more when it is tiny
    int32_t frameCount_ = 1;
    QImage background_;
    std::vector<Waypoint> path_;
    std::vector<ClickMark> clicks_;
    bool fonts_ = false;
};

// The heavy session, as recorded when someone turns to a browser: stretches of full-screen
// photo-like pictures (smooth colour fields, soft shapes and grain, a new one every frame),
// stretches of a page of such pictures scrolled up a few pixels every frame under a still
// toolbar, and short still stretches between them, repeated every ten seconds. No fonts or
// anti-aliasing: the pictures are the same with or without a QGuiApplication.
class HeavyDemoScene : public DemoFrames {
public:
    explicit HeavyDemoScene(const DemoOptions& options);

    int32_t FrameCount() const override { return frameCount_; }
    QImage Picture(int32_t frame) const override;
    CursorSample Cursor(int32_t frame) const override;
    const std::vector<ClickMark>& Clicks() const override { return clicks_; }

    enum class Stretch { Photos, Scroll, Still };
    // The kind of stretch frame k lies in.
    Stretch StretchAt(int32_t frame) const;
    // The toolbar above a scrolled page, and the rows the page moves up per frame.
    int ToolbarHeight() const { return toolbar_; }
    int ScrollStep() const { return scrollStep_; }
    // The width of the page's scroll bar at the screen's right edge.
    int ScrollBarWidth() const { return std::max(3, options_.width / 160); }

private:
    struct Span {
        int64_t index = 0;  // stretches from the session's start
        Stretch kind = Stretch::Photos;
        int32_t first = 0;  // its first frame
        int32_t length = 1;
    };
    Span SpanAt(int32_t frame) const;
    // Where the cursor rests in a stretch, and the frames it takes to glide there.
    QPoint RestPoint(int64_t stretch) const;
    int32_t GlideFrames(const Span& span) const;

    DemoOptions options_;
    int32_t frameCount_ = 1;
    std::vector<int32_t> cycleLengths_;  // frames of each stretch of the repeated cycle
    int32_t cycleFrames_ = 0;
    int toolbar_ = 0;     // height of the browser's toolbar above a scrolled page
    int scrollStep_ = 1;  // pixels the page moves up per frame
    std::vector<ClickMark> clicks_;
    // The page of the last scroll stretch drawn: each frame of the stretch shows part of it.
    mutable std::mutex pageMutex_;
    mutable int64_t pageStretch_ = -1;
    mutable QImage page_;
};

// The session the options ask for.
std::unique_ptr<DemoFrames> MakeDemoScene(const DemoOptions& options);

// Options for the heavy session: JPEG pictures (they are photo-like), the desktop demo's
// size, length and settings otherwise.
DemoOptions HeavyDemoOptions();

// Recording options for a demo recording (its clicks and lock included).
RecordingOptions MakeDemoRecordingOptions(const DemoOptions& options, const DemoLock& lock = {});

// Adds every frame of the scene to a writer.
void AddDemoFrames(const DemoFrames& scene, RecordingWriter& writer);

// The demo melody's PCM: 22050 Hz, mono, 16 bits.
WaveFormat DemoMelodyFormat();
// The demo melody: a tune of plucked notes, repeated for `seconds` seconds (at most a minute).
std::vector<uint8_t> DemoMelody(int seconds);

// A whole demo recording, to begin at originOffset in its file.
std::vector<uint8_t> WriteDemoRecording(const DemoOptions& options, int32_t originOffset,
                                        const DemoLock& lock = {});

// A demo player file: the program image, then one demo recording of the session the
// options ask for.
std::vector<uint8_t> MakeDemoPlayerFile(std::span<const uint8_t> program,
                                        const DemoOptions& options, const DemoLock& lock = {});

// One recording of the demo catalog: its menu title and what it shows.
struct DemoCatalogRecording {
    std::string title;
    DemoOptions options;
};

// The demo catalog: "Intro" (1280 x 720, 20 s, with the demo melody), "Setup" (1024 x 640,
// 15 s, other player settings) and "Usage" (800 x 600, 15 s, JPEG pictures). Their widths
// and heights are divided by sizeDivisor (for quick tests).
std::vector<DemoCatalogRecording> DemoCatalog(int sizeDivisor = 1);

// A catalog player file of these recordings, each written for the offset it has in the file.
// The lock goes into the catalog trailer and every recording's trailer, and scrambles every
// recording's pictures (those whose data is over 10 KiB: the format leaves smaller ones be).
std::vector<uint8_t> MakeDemoCatalogPlayerFile(std::span<const uint8_t> program,
                                               const std::vector<DemoCatalogRecording>& recordings,
                                               const DemoLock& lock = {});

}  // namespace recplay
