#pragma once
// The share page: one HTML file that plays a recording in any browser. The page is the
// player's template (web/, built into recpack) with the recording filled in: its pictures as
// lossless WebP or the recording's own JPEG files, the tables that say where each frame's
// tiles go, the cursor, the clicks, the overlay text, the idle stretches and the sound, all in
// one binary block written as text (media/pagetext) in segments the page decodes as it needs
// them. docs/format.md describes the block.
//
// Seeking in the page replays from the nearest key frame, as the player does. A browser pays
// for every picture it decodes, so small lossless tiles are packed into shared pictures
// (media/tileatlas), and where the pictures a seek would decode since the last key frame grow
// past a budget the writer adds a key frame of its own: a seek anywhere stays quick.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "video/idlestretches.h"

namespace recplay {

// A recording too large for a page, or frames that cannot go into one; what() says why.
class SharePageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The page's binary block holds at most this much by default: a browser holds the page's text
// in one string, and a larger page would take long to open.
inline constexpr int64_t kMaxPageBlockBytes = int64_t{256} << 20;

// What the page shows around the frames.
struct SharePageSetup {
    std::string title;  // UTF-8
    int32_t width = 0;
    int32_t height = 0;
    int32_t frameInterval = 100;  // ms
    bool jpeg = false;            // the recording's pictures are JPEG files
    bool cursor = false;          // a cursor track is given with the frames
    uint32_t background = 0x202020;  // 0xRRGGBB around the picture
    bool fitToWindow = true;
    bool repeat = false;  // start again at the end
    bool clickMarks = true;
    int64_t maxBlockBytes = kMaxPageBlockBytes;
};

// The cursor of a frame: its picture's top-left corner (−1000, −1000: not on screen) and the
// number of its shape (CursorShape), −1 for none.
struct PageCursor {
    int32_t x = -1000;
    int32_t y = -1000;
    int32_t shape = -1;
};

// One tile of a frame: where it goes, and its pixels (lossless recordings) or its JPEG file.
struct PageTile {
    QRect rect;
    QImage picture;
    std::vector<uint8_t> jpeg;
};

struct PageClick {
    int32_t frame = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t kind = 0;  // 0 red, 1 yellow, 2 two red circles
};

// Writes the page to out as the frames arrive; the pictures go out at once, only the tables
// stay in memory. Every call may throw SharePageError, and the error of a picture's encoder
// (std::runtime_error or std::invalid_argument) as it is.
class SharePageWriter {
public:
    // pageTemplate: the built page with its {{TITLE}}, {{DATA}} and {{INFO}} places.
    SharePageWriter(std::ostream& out, std::string_view pageTemplate, SharePageSetup setup);
    ~SharePageWriter();
    SharePageWriter(const SharePageWriter&) = delete;
    SharePageWriter& operator=(const SharePageWriter&) = delete;

    // The number of a cursor shape (ARGB32), the same for the same pixels; −1 for none.
    int32_t CursorShape(const QImage& shape);

    // True when a frame with these tiles (after the frames given so far) would make a seek
    // decode more than the budget allows: the caller then gives it as a key frame.
    bool KeyFrameDue(const std::vector<QRect>& rects);

    // The next frame: a key frame showing the whole picture (coded lossless, or as JPEG in a
    // JPEG recording), a key frame with the recording's own JPEG file of the whole picture,
    // or a frame of tiles drawn over the frame before. The first frame must be a key frame.
    void AddKeyFrame(const PageCursor& cursor, const QImage& picture);
    void AddKeyFrameJpeg(const PageCursor& cursor, std::vector<uint8_t> jpeg);
    void AddFrame(const PageCursor& cursor, std::vector<PageTile> tiles);

    // The overlay text's pixels (ARGB32) and their place on the picture.
    void SetOverlay(const QImage& pixels, QPoint at);
    void SetClicks(std::vector<PageClick> clicks);
    void SetIdleStretches(std::vector<IdleStretch> stretches);
    // The sound as a file of the given type.
    void SetSound(std::vector<uint8_t> file, std::string type);

    int32_t FrameCount() const;
    int64_t KeyFrameCount() const;

    // Writes the rest of the page; out then holds all of it.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace recplay
