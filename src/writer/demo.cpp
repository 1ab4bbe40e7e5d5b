/*
 * Renders the demo recordings: two scenes that give a picture and a cursor sample for any frame,
 * plus the code that turns a scene into recording options, frames, sound and player files.
 * DemoScene draws a scripted desktop session whose events are placed at fractions of its length.
 * Each picture is drawn from its frame's fraction onto a background painted once. HeavyDemoScene
 * repeats a ten-second cycle of full-screen photos, a scrolling page and still stretches, all from
 * hashed seeds, so any frame can be drawn on its own. A recording is made by
 * MakeDemoRecordingOptions, then AddDemoFrames, then the writer's Finish.
 */
#include "writer/demo.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "audio/audiotrack.h"
#include "container/formatconstants.h"
#include "writer/cursorshapes.h"
#include "writer/layer3trackwriter.h"
#include "writer/playerfilewriter.h"

namespace recplay {

namespace {

// The session's timeline, as fractions of its length.
constexpr double kEditorClick = 0.06;
// Each pair marks where an animation starts and ends. Pictures read the values between them
// through Progress, and the cursor path uses the same constants as waypoint times.
constexpr double kEditorOpen = 0.08, kEditorOpened = 0.11;
constexpr double kTypingA = 0.14, kTypingAEnd = 0.30;
constexpr double kMenuOpen = 0.32, kMenuClose = 0.38;
constexpr double kSelectionEnd = 0.41;
constexpr double kTypingB = 0.42, kTypingBEnd = 0.55;
constexpr double kDragStart = 0.60, kDragEnd = 0.68;
constexpr double kTerminalClick = 0.72;
constexpr double kTerminalOpen = 0.74, kTerminalOpened = 0.76;
constexpr double kTerminalLines = 0.77, kTerminalLinesEnd = 0.96;

const char* const kEditorText[] = {
    "#include <cstdio>",
    "",
    "// Counts the words of standard input.",
    "int main() {",
    "    int words = 0, c, inWord = 0;",
    "    while ((c = std::getchar()) != EOF) {",
    "        const bool blank = c == ' ' || c == '\\n';",
    "        if (!blank && !inWord) ++words;",
    "        inWord = !blank;",
    "    }",
    "    std::printf(\"%d words\\n\", words);",
    "    return 0;",
    "}",
};
const char* const kTerminalText[] = {
    "$ cmake -S . -B build -G Ninja",
    "-- The CXX compiler identification is GNU 12.2.0",
    "-- Configuring done",
    "-- Generating done",
    "$ cmake --build build",
    "[1/4] Building CXX object CMakeFiles/wc.dir/main.cpp.o",
    "[2/4] Linking CXX executable wc",
    "[3/4] Building CXX object CMakeFiles/tests.dir/tests.cpp.o",
    "[4/4] Linking CXX executable tests",
    "$ ./build/tests",
    "[==========] Running 12 tests from 3 test suites.",
    "[  PASSED  ] 12 tests.",
    "$ echo 'one two three' | ./build/wc",
    "3 words",
    "$ ls",
    "CMakeLists.txt  build  main.cpp  tests.cpp",
    "$ git status --short",
    " M main.cpp",
    "$",
};
const char* const kFileNames[] = {"CMakeLists.txt", "README.md", "main.cpp",   "tests.cpp",
                                  "notes.txt",      "build",     "docs",       "scripts",
                                  "LICENSE",        "data.csv",  "report.pdf", "photo.jpg"};
const char* const kMenuItems[] = {"Undo", "Cut", "Copy", "Paste", "Select all"};
const char* const kMenuBar[] = {"File", "Edit", "View", "Help"};
// Indexes into kMenuItems and kMenuBar. The cursor path, the highlight and MenuBox all depend on
// them.
constexpr int kSelectAllItem = 4;
constexpr int kEditMenu = 1;

// The element count of a built-in array as an int, for comparison with int counters.
template <class T, size_t N>
constexpr int Count(const T (&)[N]) {
    return static_cast<int>(N);
}

// Counts one extra character per line for its newline, matching how DrawEditor spends one typed
// character on each line break. For "ab", "" and "c" the total is 3 + 1 + 2 = 6.
int TotalChars(const char* const* lines, int n) {
    int total = 0;
    for (int i = 0; i < n; ++i) total += static_cast<int>(std::strlen(lines[i])) + 1;
    return total;
}

double Clamp01(double t) {
    return std::clamp(t, 0.0, 1.0);
}
// Where u lies between from and to, clamped to 0 … 1. With kTypingA 0.14 and kTypingAEnd 0.30, u =
// 0.22 gives 0.5, and any u past 0.30 gives 1.
double Progress(double u, double from, double to) {
    return Clamp01((u - from) / (to - from));
}
// Eases 0 … 1 in and out: slow at both ends.
double SmoothStep(double t) {
    // Maps 0 to 0, 0.5 to 0.5 and 1 to 1, with zero slope at both ends; 0.25 gives 0.15625.
    return t * t * (3 - 2 * t);
}

// The smallest size the desktop session is drawn at; smaller screens get it shrunk.
constexpr int kDrawMinWidth = 256, kDrawMinHeight = 192;

// Sizes and places of everything on the screen, scaled to its size.
struct Layout {
    int w, h;
    int taskbar, icon, title, font, lineHeight, charWidth;
    QRect editor, files, terminal;
    bool fonts;
    QFont sans, mono;

    Layout(QSize size, bool useFonts) : w(size.width()), h(size.height()), fonts(useFonts) {
        // Bars, icons and letters grow with the height, or with the width on screens
        // narrower than 4:3, so that they fit across.
        const int scale = std::min(h, w * 3 / 4);
        // For 1280 × 720, scale = min(720, 960) = 720, giving a taskbar of 27, icon 40, title 22
        // and font 12 pixels.
        taskbar = std::max(12, scale / 26);
        icon = std::max(10, scale / 18);
        title = std::max(10, scale / 32);
        font = std::max(6, scale / 60);
        // Windows are placed by percentages of the screen, so they overlap the same way at every
        // size.
        editor = QRect(w * 12 / 100, h * 8 / 100, w * 52 / 100, h * 62 / 100);
        files = QRect(w * 56 / 100, h * 14 / 100, w * 38 / 100, h * 42 / 100);
        terminal = QRect(w * 40 / 100, h * 40 / 100, w * 54 / 100, h * 46 / 100);
        if (fonts) {
            sans = QFont(QStringLiteral("Sans"));
            sans.setPixelSize(font);
            mono = QFont(QStringLiteral("Monospace"));
            mono.setStyleHint(QFont::TypeWriter);
            mono.setPixelSize(font);
            const QFontMetrics m(mono);
            // With fonts, character width and line height come from the monospace font, so the
            // caret and selection line up with the drawn text. Without fonts they are estimated
            // from the pixel size: font 12 gives charWidth 7 and lineHeight 17.
            charWidth = std::max(1, m.horizontalAdvance(QLatin1Char('M')));
            lineHeight = std::max(font + 2, m.height());
        } else {
            charWidth = std::max(2, font * 6 / 10);
            lineHeight = font + font / 3 + 1;
        }
    }

    // Icons stack down the left edge, each icon × 9 / 4 below the one before. With icon 40 their
    // centres are at y = 40, 130 and 220.
    QPoint Icon(int i) const {
        return {w / 64 + icon / 2, icon / 2 + i * (icon * 9 / 4) + icon / 2};
    }
    // Lies below the title bar and the menu bar (two title heights), with 4-pixel margins.
    QRect TextArea() const {
        return QRect(editor.left() + 4, editor.top() + 2 * title + 4, editor.width() - 8,
                     editor.height() - 2 * title - 8);
    }
    // Menu labels are six character widths apart and sit at the bottom edge of the title bar.
    QPoint MenuLabel(int i) const {
        return {editor.left() + 8 + i * 6 * charWidth, editor.top() + title};
    }
    // The Edit menu drops one title height below its label and is tall enough for every item plus
    // 4 pixels.
    QRect MenuBox() const {
        const QPoint at = MenuLabel(kEditMenu);
        return QRect(at.x(), at.y() + title, 14 * charWidth, Count(kMenuItems) * lineHeight + 4);
    }
    QPoint MenuItem(int i) const {
        const QRect box = MenuBox();
        return {box.left() + 4 * charWidth, box.top() + 2 + i * lineHeight + lineHeight / 2};
    }
    QPoint FilesTitle() const {
        return {files.left() + files.width() / 3, files.top() + title / 2};
    }
    // The offset that carries the Files window's top-left corner to 4 % of the width and 46 % of
    // the height.
    QPoint DragDelta() const { return {w * 4 / 100 - files.left(), h * 46 / 100 - files.top()}; }
};

// Keeps drawing inside a rectangle while it lives.
class ClipTo {
public:
    // Saves the painter state before clipping and restores it on destruction, so any earlier clip
    // returns when the scope ends.
    ClipTo(QPainter& p, const QRect& r) : p_(p) {
        p_.save();
        p_.setClipRect(r);
    }
    ~ClipTo() { p_.restore(); }

private:
    QPainter& p_;
};

// Draws text, or text-like blocks when no fonts are available.
void DrawText(QPainter& p, const Layout& l, int x, int y, const QString& text, QColor colour,
              bool mono) {
    // With fonts, text is left-aligned and centred in one line height. The very wide rectangle
    // keeps it from wrapping, so only the painter's clip cuts it.
    if (l.fonts) {
        p.setFont(mono ? l.mono : l.sans);
        p.setPen(colour);
        p.drawText(QRect(x, y, 100000, l.lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    // Without fonts, each non-space character becomes a bar one pixel narrower than its cell and
    // half a line high, so spaces still leave gaps.
    for (int i = 0; i < text.size(); ++i)
        if (!text[i].isSpace())
            p.fillRect(x + i * l.charWidth, y + l.lineHeight / 4, l.charWidth - 1, l.lineHeight / 2,
                       colour);
}

void DrawWindow(QPainter& p, const Layout& l, const QRect& r, const QString& caption, bool active,
                QColor body) {
    // The translucent shadow, offset by 4 pixels, is drawn first so the body hides all of it
    // except the right and bottom edges.
    p.fillRect(r.translated(4, 4), QColor(0, 0, 0, 70));
    p.fillRect(r, body);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QRect bar(r.left(), r.top(), r.width(), l.title);
    p.fillRect(bar, active ? QColor(40, 90, 170) : QColor(150, 150, 160));
    // box is the side of the close button, which sits 3 pixels inside the bar. The caption is
    // clipped short of it, so a long caption never runs under the button.
    const int box = l.title - 6;
    {
        const ClipTo clip(p, bar.adjusted(0, 0, -box - 6, 0));
        DrawText(p, l, bar.left() + 6, bar.top() + (l.title - l.lineHeight) / 2, caption, Qt::white,
                 false);
    }
    p.fillRect(bar.right() - box - 3, bar.top() + 3, box, box, QColor(200, 70, 60));
}

void DrawEditor(QPainter& p, const Layout& l, double u, bool active, int fps, int32_t frame) {
    DrawWindow(p, l, l.editor, QStringLiteral("main.cpp - Editor"), active, QColor(236, 236, 236));
    {
        const ClipTo clip(p, l.editor.adjusted(1, 0, -1, 0));
        for (int i = 0; i < Count(kMenuBar); ++i)
            DrawText(p, l, l.MenuLabel(i).x(), l.editor.top() + l.title,
                     QString::fromLatin1(kMenuBar[i]), Qt::black, false);
    }
    const QRect area = l.TextArea();
    p.fillRect(area, Qt::white);
    // Set without ClipTo because setClipping(false) removes it before the menu is drawn, and the
    // menu must reach beyond the text area.
    p.setClipRect(area);  // long lines end at the window's edge

    // Half of the characters appear during the first typing stretch and the rest during the
    // second; between the two, typed stays at half.
    const int total = TotalChars(kEditorText, Count(kEditorText));
    const int half = total / 2;
    const int typed = static_cast<int>(half * Progress(u, kTypingA, kTypingAEnd)) +
                      static_cast<int>((total - half) * Progress(u, kTypingB, kTypingBEnd));
    // The selection shows only from the menu's closing until kSelectionEnd, right after Select all
    // is picked.
    const bool selected = u >= kMenuClose && u < kSelectionEnd;
    int left = typed;
    int caretX = area.left() + 4, caretY = area.top() + 2;
    for (int i = 0; i < Count(kEditorText) && left > 0; ++i) {
        const QString line = QString::fromLatin1(kEditorText[i]);
        // left counts the characters still to show from this line onwards, and each line shows at
        // most its own length.
        const int shown = std::min<int>(left, line.size());
        const int y = area.top() + 2 + i * l.lineHeight;
        // A line that would cross the bottom of the text area is not drawn, and neither is any
        // line after it.
        if (y + l.lineHeight > area.bottom()) break;
        // An empty line still gets one character of highlight, so the selection looks continuous.
        if (selected)
            p.fillRect(area.left() + 4, y, std::max(1, shown) * l.charWidth, l.lineHeight,
                       QColor(170, 200, 250));
        DrawText(p, l, area.left() + 4, y, line.left(shown), QColor(20, 20, 120), true);
        caretX = area.left() + 4 + shown * l.charWidth;
        caretY = y;
        left -= line.size() + 1;
        // Once a line and its newline are both used up, the caret moves to the start of the next
        // line. For line "ab", left = 3 leaves 0 and puts the caret below, while left = 2 leaves
        // −1 and keeps the caret after 'b'.
        if (left >= 0 && shown == line.size() && i + 1 < Count(kEditorText)) {
            caretX = area.left() + 4;
            caretY = y + l.lineHeight;
        }
    }
    // The caret blinks twice a second.
    if (active && (frame * 2 / std::max(1, fps)) % 2 == 0)
        p.fillRect(caretX, caretY, 1, l.lineHeight, Qt::black);
    p.setClipping(false);

    if (u >= kMenuOpen && u < kMenuClose) {
        const QRect box = l.MenuBox();
        p.fillRect(box.translated(3, 3), QColor(0, 0, 0, 60));
        p.fillRect(box, QColor(250, 250, 250));
        p.setPen(QColor(120, 120, 120));
        p.drawRect(box.adjusted(0, 0, -1, -1));
        // The highlight starts at 40 % of the menu's open time (u ≥ 0.344), about when the cursor
        // path reaches Select all at 0.345.
        const bool onItem = u >= kMenuOpen + (kMenuClose - kMenuOpen) * 0.4;
        const ClipTo clip(p, box);
        for (int i = 0; i < Count(kMenuItems); ++i) {
            const int y = box.top() + 2 + i * l.lineHeight;
            if (onItem && i == kSelectAllItem)
                p.fillRect(box.left() + 1, y, box.width() - 2, l.lineHeight, QColor(40, 90, 170));
            DrawText(p, l, box.left() + 2 * l.charWidth, y, QString::fromLatin1(kMenuItems[i]),
                     onItem && i == kSelectAllItem ? Qt::white : Qt::black, false);
        }
    }
}

void DrawFiles(QPainter& p, const Layout& l, const QRect& r, bool active) {
    DrawWindow(p, l, r, QStringLiteral("Files - /home/user/project"), active, Qt::white);
    // Rows start under the title bar and stop at the last one that fits the window's height.
    const ClipTo clip(p, r.adjusted(1, l.title, -1, -1));
    for (int i = 0; i < Count(kFileNames); ++i) {
        const int y = r.top() + l.title + 4 + i * l.lineHeight;
        if (y + l.lineHeight > r.bottom()) break;
        if (i % 2) p.fillRect(r.left() + 1, y, r.width() - 2, l.lineHeight, QColor(242, 245, 250));
        // The first five entries get blue squares and the others yellow.
        p.fillRect(r.left() + 6, y + 2, l.lineHeight - 4, l.lineHeight - 4,
                   i < 5 ? QColor(90, 140, 210) : QColor(230, 180, 60));
        DrawText(p, l, r.left() + 6 + l.lineHeight, y, QString::fromLatin1(kFileNames[i]),
                 Qt::black, false);
    }
}

void DrawTerminal(QPainter& p, const Layout& l, const QRect& r, double u) {
    DrawWindow(p, l, r, QStringLiteral("Terminal"), true, QColor(20, 22, 26));
    // Counts toward one more line than there are, then clamps, so the last line appears before the
    // stretch ends. With 19 lines, a progress of 0.95 already gives 19.
    const int lines = static_cast<int>((Count(kTerminalText) + 1) *
                                       Progress(u, kTerminalLines, kTerminalLinesEnd));
    const int shown = std::min(lines, Count(kTerminalText));
    const int fit = std::max(1, (r.height() - l.title - 8) / l.lineHeight);
    // When more lines are shown than fit, the earliest scroll off so the newest stay at the
    // bottom.
    const int first = std::max(0, shown - fit);
    const ClipTo clip(p, r.adjusted(1, l.title, -1, -1));
    for (int i = first; i < shown; ++i) {
        const QString line = QString::fromLatin1(kTerminalText[i]);
        // Lines that start with '$' are green.
        const QColor colour =
            line.startsWith(QLatin1Char('$')) ? QColor(120, 220, 120) : QColor(210, 210, 210);
        DrawText(p, l, r.left() + 6, r.top() + l.title + 4 + (i - first) * l.lineHeight, line,
                 colour, true);
    }
}

// A window growing out of an icon while it opens.
QRect Opening(const QRect& full, QPoint from, double t) {
    // Moves the top-left corner from the icon's centre to the window's and grows the size from 1
    // pixel to full, both eased by SmoothStep.
    const double s = SmoothStep(t);
    return QRect(static_cast<int>(from.x() + (full.left() - from.x()) * s),
                 static_cast<int>(from.y() + (full.top() - from.y()) * s),
                 std::max(1, static_cast<int>(full.width() * s)),
                 std::max(1, static_cast<int>(full.height() * s)));
}

// The melody: semitones from A4 (440 Hz), one note every kNoteSeconds; -99 is a rest.
constexpr int kTune[] = {0, 3, 7, 10, 12, 10, 7, 3, 5, 8, 12, -99, 10, 7, 3, 0};
// At 22050 samples a second, one note lasts 5512 samples.
constexpr double kNoteSeconds = 0.25;
// The melody is never longer than this, whatever the recording's length.
constexpr int kMelodyMaxSeconds = 60;

// Fonts need a GUI application. With only a core application, or none, text is drawn as bars.
bool HaveFonts() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

// Checks in order: the minimum size, each side's maximum, then the total pixel count. The total is
// computed in 64 bits so the product cannot overflow, and the first problem found is returned.
std::optional<std::string> DemoSizeProblem(int32_t width, int32_t height) {
    if (width < kDemoMinWidth || height < kDemoMinHeight)
        return "the demo scenes need a screen of at least " + std::to_string(kDemoMinWidth) +
               " x " + std::to_string(kDemoMinHeight) + " pixels";
    if (width > format::kMaxFrameDimension || height > format::kMaxFrameDimension)
        return "the player plays no screen wider or higher than " +
               std::to_string(format::kMaxFrameDimension) + " pixels";
    if (int64_t{width} * height > format::kMaxFramePixels)
        return "the player plays no screen of more than " +
               std::to_string(format::kMaxFramePixels) + " pixels (16 Mi) in all";
    return std::nullopt;
}

namespace {

// Refuses options a demo scene cannot draw.
void CheckSceneOptions(const char* scene, const DemoOptions& options) {
    // Both scene constructors call this first, so a scene is never built with a size or timing it
    // cannot draw.
    if (const auto problem = DemoSizeProblem(options.width, options.height))
        throw std::invalid_argument(std::string(scene) + ": " + *problem);
    if (options.seconds < 1 || options.framesPerSecond < 1)
        throw std::invalid_argument(std::string(scene) +
                                    ": at least one second and one frame per second");
}

}  // namespace

// Drawing happens at no less than kDrawMinWidth × kDrawMinHeight. Smaller outputs are scaled down
// in Picture, and cursor and click positions go through ToScreen.
DemoScene::DemoScene(const DemoOptions& options)
    : options_(options),
      drawSize_(std::max(options.width, kDrawMinWidth), std::max(options.height, kDrawMinHeight)),
      fonts_(HaveFonts()) {
    CheckSceneOptions("DemoScene", options);
    frameCount_ = options.seconds * options.framesPerSecond;
    // The background is painted once here and copied for every picture.
    PaintBackground();

    const Layout l(drawSize_, fonts_);
    const QPointF centre(l.w / 2.0, l.h / 2.0);
    const QPointF text1 =
        l.TextArea().topLeft() + QPointF(l.TextArea().width() * 0.6, l.lineHeight * 3.5);
    const QPointF text2 = text1 + QPointF(-l.charWidth * 10, l.lineHeight * 5);
    const QPointF title = l.FilesTitle();
    const QPointF terminal = l.terminal.center();
    // Each waypoint holds a fraction of the session, a point in drawing coordinates and, where the
    // cursor clicks, a click text that goes into the click list. Neighbouring waypoints with the
    // same point hold the cursor still.
    path_ = {
        {0.0, centre, nullptr},
        {0.045, l.Icon(0), nullptr},
        {kEditorClick, l.Icon(0), "3"},
        {0.12, text1, nullptr},
        {kTypingAEnd, text1, nullptr},
        {kMenuOpen, l.MenuLabel(kEditMenu) + QPoint(l.charWidth, l.title / 2), "1"},
        {0.345, l.MenuItem(kSelectAllItem), nullptr},
        {kMenuClose, l.MenuItem(kSelectAllItem), "1"},
        {kTypingB, text2, nullptr},
        {kTypingBEnd, text2, nullptr},
        {kDragStart, title, "2"},
        {kDragEnd, title + l.DragDelta(), "2"},
        {0.70, title + l.DragDelta(), nullptr},
        {kTerminalClick, l.Icon(2), "3"},
        {0.80, terminal, nullptr},
        {0.96, terminal + QPointF(l.w * 0.1, -l.h * 0.1), nullptr},
        {1.0, centre, nullptr},
    };
    // The cursor reaches each waypoint on a frame, so that a click shows where the cursor is.
    for (Waypoint& w : path_) w.at = std::round(w.at * frameCount_) / frameCount_;
    // Clicks go on the frame of their waypoint, at most the last frame, in screen coordinates.
    // With 200 frames, kEditorClick at 0.06 lands on frame 12.
    for (const Waypoint& w : path_) {
        if (!w.click) continue;
        const auto frame = std::min<int32_t>(frameCount_ - 1,
                                             static_cast<int32_t>(std::lround(w.at * frameCount_)));
        const QPointF at = ToScreen(w.point);
        clicks_.push_back(
            {frame, static_cast<int32_t>(at.x()), static_cast<int32_t>(at.y()), w.click});
    }
}

// Scales drawing coordinates to the output size. When the output is at least the drawing minimum,
// both factors are 1.
QPointF DemoScene::ToScreen(QPointF drawn) const {
    return {drawn.x() * options_.width / drawSize_.width(),
            drawn.y() * options_.height / drawSize_.height()};
}

void DemoScene::PaintBackground() {
    const Layout l(drawSize_, fonts_);
    background_ = QImage(l.w, l.h, QImage::Format_RGB32);
    QPainter p(&background_);
    QLinearGradient sky(0, 0, 0, l.h);
    sky.setColorAt(0, QColor(32, 78, 120));
    sky.setColorAt(1, QColor(120, 170, 190));
    p.fillRect(background_.rect(), sky);
    // Soft hills, so the background is not one gradient only.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 110, 90));
    p.drawEllipse(QPointF(l.w * 0.25, l.h * 1.05), l.w * 0.45, l.h * 0.35);
    p.setBrush(QColor(70, 125, 100));
    p.drawEllipse(QPointF(l.w * 0.8, l.h * 1.1), l.w * 0.5, l.h * 0.4);
    // Opening grows the editor out of icon 0 and the terminal out of icon 2.
    const char* const names[] = {"Editor", "Files", "Terminal"};
    for (int i = 0; i < 3; ++i) {
        const QPoint c = l.Icon(i);
        const QColor colours[] = {QColor(240, 240, 240), QColor(230, 180, 60), QColor(30, 30, 30)};
        p.fillRect(c.x() - l.icon / 2, c.y() - l.icon / 2, l.icon, l.icon, colours[i]);
        DrawText(p, l, c.x() - l.icon / 2, c.y() + l.icon / 2 + 2, QString::fromLatin1(names[i]),
                 Qt::white, false);
    }
    // The bar runs along the bottom with a start button at its left; Picture adds window buttons
    // and a clock over it.
    p.fillRect(0, l.h - l.taskbar, l.w, l.taskbar, QColor(28, 30, 36));
    p.fillRect(4, l.h - l.taskbar + 3, l.taskbar * 3, l.taskbar - 6, QColor(60, 120, 200));
}

// Finds the segment holding u by advancing while the next waypoint's time is at or before u, never
// past the last pair, and eases between its two points. Any u beyond the last waypoint stays at
// the final point.
QPointF DemoScene::HotSpot(double u) const {
    size_t i = 0;
    while (i + 2 < path_.size() && path_[i + 1].at <= u) ++i;
    const Waypoint& a = path_[i];
    const Waypoint& b = path_[i + 1];
    return a.point + (b.point - a.point) * SmoothStep(Progress(u, a.at, b.at));
}

// The I-beam shows only while the editor is fully open, no menu is up, the drag has not begun and
// the hot spot is over the text area.
bool DemoScene::TextCursorAt(double u) const {
    if (u < kEditorOpened || (u >= kMenuOpen && u < kMenuClose) || u >= kDragStart) return false;
    const Layout l(drawSize_, fonts_);
    return l.TextArea().contains(HotSpot(u).toPoint());
}

QImage DemoScene::Picture(int32_t frame) const {
    const double u = Fraction(frame);
    const Layout l(drawSize_, fonts_);
    // Starts from a copy of the background, so nothing drawn for one frame carries into the next.
    QImage image = background_;
    QPainter p(&image);

    QRect files = l.files;
    // During the drag, Files follows the cursor, shifted by how far the hot spot has moved from
    // the title point. After the drag it stays at the drag's end.
    if (u >= kDragEnd)
        files.translate(l.DragDelta());
    else if (u >= kDragStart)
        files.translate((HotSpot(u) - QPointF(l.FilesTitle())).toPoint());
    const bool editorOpen = u >= kEditorOpen;
    const QRect editor = Opening(l.editor, l.Icon(0), Progress(u, kEditorOpen, kEditorOpened));
    const bool terminalOpen = u >= kTerminalOpen;
    const QRect terminal =
        Opening(l.terminal, l.Icon(2), Progress(u, kTerminalOpen, kTerminalOpened));
    // Before the drag, the editor is drawn over Files and is the active window. From the drag on,
    // Files is on top and stays active until the terminal opens.
    const bool filesOnTop = u >= kDragStart;

    auto drawEditor = [&](bool active) {
        if (!editorOpen) return;
        // While the editor grows, only its empty frame is drawn.
        if (u < kEditorOpened) {
            DrawWindow(p, l, editor, QStringLiteral("main.cpp - Editor"), active,
                       QColor(236, 236, 236));
            return;
        }
        DrawEditor(p, l, u, active, options_.framesPerSecond, frame);
    };
    if (filesOnTop) {
        drawEditor(false);
        DrawFiles(p, l, files, !terminalOpen);
    } else {
        DrawFiles(p, l, files, !editorOpen);
        drawEditor(true);
    }
    if (terminalOpen) {
        if (u < kTerminalOpened)
            DrawWindow(p, l, terminal, QStringLiteral("Terminal"), true, QColor(20, 22, 26));
        else
            DrawTerminal(p, l, terminal, u);
    }

    // Task bar: one button per open window and a clock that counts the session's seconds.
    int x = 8 + l.taskbar * 3;
    // One button is drawn for Files, which is always shown, then one each for the editor and the
    // terminal once they are open.
    const int bw = std::max(20, l.w / 10);
    for (const bool open : {true, editorOpen, terminalOpen}) {
        if (!open) continue;
        p.fillRect(x, l.h - l.taskbar + 3, bw, l.taskbar - 6, QColor(70, 74, 86));
        x += bw + 4;
    }
    const int seconds = frame / options_.framesPerSecond;
    // The minutes and seconds count the session's whole seconds; frame 750 at 10 frames a second
    // shows 10:01:15.
    const QString clock = QStringLiteral("10:%1:%2")
                              .arg(seconds / 60, 2, 10, QLatin1Char('0'))
                              .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    DrawText(p, l, l.w - 9 * l.charWidth, l.h - l.taskbar + (l.taskbar - l.lineHeight) / 2, clock,
             Qt::white, true);
    p.end();
    // A picture drawn at the output size is returned as it is. Others are scaled smoothly to the
    // output size and returned as RGB32.
    if (image.size() == QSize(options_.width, options_.height)) return image;
    return image
        .scaled(options_.width, options_.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

CursorSample DemoScene::Cursor(int32_t frame) const {
    const double u = Fraction(frame);
    const bool text = TextCursorAt(u);
    // The sample's position is the picture's top-left corner, so the hot spot is subtracted from
    // the path point.
    const QPoint hot = text ? kTextHotSpot : kArrowHotSpot;
    const QPointF at = ToScreen(HotSpot(u)) - QPointF(hot);
    CursorSample sample;
    sample.x = static_cast<int32_t>(std::lround(at.x()));
    sample.y = static_cast<int32_t>(std::lround(at.y()));
    // A shape is set only on the first frame and whenever the cursor switches between arrow and
    // I-beam; other samples leave it unset.
    if (frame == 0 || text != TextCursorAt(Fraction(frame - 1)))
        sample.shape = text ? MakeTextCursor() : MakeArrowCursor();
    return sample;
}

// The heavy session.

namespace {

// A well-mixed 32-bit hash of two numbers; every random choice of the heavy session comes
// from such hashes, so that a picture depends on its seed alone.
uint32_t Mix(uint32_t a, uint32_t b) {
    // All arithmetic is on uint32_t and wraps modulo 2^32, so the same pair gives the same hash
    // everywhere.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// A small random number generator (xorshift) started from a seed.
class SeededRandom {
public:
    // Or-ing in 1 keeps the state from being zero, a state xorshift would never leave.
    explicit SeededRandom(uint32_t seed) : state_(Mix(seed, 0x2545F491u) | 1u) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Returns a value from 0 to n − 1, treating any n below 1 as 1.
    int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(std::max(1, n))); }
    float Between(float from, float to) {
        // Uses the top 24 bits, so the result lies from `from` up to, but never reaching, `to`.
        return from + (to - from) * static_cast<float>(Next() >> 8) / 16777216.0f;
    }

private:
    uint32_t state_;
};

struct Colour {
    float r, g, b;
};
Colour Mixed(Colour a, Colour b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
int Channel(float v) {
    // Rounds to the nearest integer and clamps, so grain or blob colours beyond 0 … 255 saturate.
    return std::clamp(static_cast<int>(v + 0.5f), 0, 255);
}

// The skies and grounds the photos are made of.
constexpr Colour kSkies[] = {
    {70, 130, 200}, {150, 190, 230}, {235, 150, 90}, {90, 80, 140}, {200, 205, 210}};
constexpr Colour kGrounds[] = {
    {60, 110, 50}, {140, 110, 70}, {90, 90, 95}, {210, 190, 140}, {30, 70, 90}};

// A brightness in -1 … 1 at point (i, j) of a lattice.
float LatticeNoise(uint32_t seed, int i, int j) {
    // Uses the low 16 bits: 0 maps to −1 and 65535 to 1.
    return static_cast<float>(
               Mix(seed + static_cast<uint32_t>(i) * 0x9E3779B9u, static_cast<uint32_t>(j)) &
               0xFFFF) /
               32767.5f -
           1.0f;
}

// Paints a photo-like picture into rect of image (what lies outside the image is left out):
// a smooth field of colours from a sky at the top to a ground below, soft blobs like things
// out of focus, and grain of two sizes. Its pixels depend on the seed and the size alone.
void PaintPhoto(QImage& image, const QRect& rect, uint32_t seed) {
    // The base colours sit on a 7 × 5 grid of points (6 × 4 cells), interpolated across the
    // rectangle.
    constexpr int kCellsX = 6, kCellsY = 4;
    constexpr int kGrainCell = 16;  // pixels per cell of the coarse grain
    const int w = rect.width(), h = rect.height();
    if (w <= 0 || h <= 0) return;
    // Every random value below comes from this one generator in a fixed order. Changing the order
    // or number of draws changes every picture made from a seed.
    SeededRandom random(seed);
    const Colour sky = kSkies[random.Below(Count(kSkies))];
    const Colour ground = kGrounds[random.Below(Count(kGrounds))];
    const float horizon = random.Between(0.3f, 0.7f);
    Colour field[kCellsY + 1][kCellsX + 1];
    for (int j = 0; j <= kCellsY; ++j) {
        // Blends sky into ground around the horizon. With horizon 0.5, grid row 0 gives (0 − 0.5)
        // × 2.5 + 0.5 < 0, so pure sky; row 2 gives 0.5; and row 4 clamps to pure ground.
        const auto t =
            static_cast<float>(SmoothStep(Clamp01((float(j) / kCellsY - horizon) * 2.5 + 0.5)));
        for (int i = 0; i <= kCellsX; ++i) {
            const Colour c = Mixed(sky, ground, t);
            field[j][i] = {c.r + random.Between(-35, 35), c.g + random.Between(-35, 35),
                           c.b + random.Between(-35, 35)};
        }
    }
    struct Blob {
        float x, y, radius2, strength;
        Colour colour;
    };
    // Two to five blobs, each with a radius of 4 … 16 % of width plus height.
    std::vector<Blob> blobs(2 + random.Below(4));
    for (Blob& b : blobs) {
        b.x = random.Between(0, w);
        b.y = random.Between(0, h);
        const float radius = random.Between(0.04f, 0.16f) * (w + h);
        b.radius2 = radius * radius;
        b.strength = random.Between(0.4f, 0.85f);
        b.colour = {random.Between(0, 255), random.Between(0, 255), random.Between(0, 255)};
    }
    const float fineGrain = random.Between(3, 7), coarseGrain = random.Between(6, 14);
    const uint32_t grainSeed = random.Next();

    // Each column's cell and eased weight are the same on every row, so they are computed once.
    // cellX stops at 5, so cellX + 1 stays on the grid.
    std::vector<int> cellX(w);
    std::vector<float> weightX(w);
    for (int x = 0; x < w; ++x) {
        const float fx = float(x) * kCellsX / w;
        cellX[x] = std::min(kCellsX - 1, static_cast<int>(fx));
        weightX[x] = static_cast<float>(SmoothStep(fx - cellX[x]));
    }
    // One more lattice point than whole cells, plus one for the partial cell at the right edge, so
    // gx + 1 is valid for every x.
    const int latticeWidth = w / kGrainCell + 2;
    std::vector<float> latticeTop(latticeWidth), latticeBottom(latticeWidth);
    std::vector<Colour> row(w);
    // Only rows and columns inside the image are written, since rect may lie partly outside it.
    const int firstRow = std::max(0, -rect.top());
    const int endRow = std::min(h, image.height() - rect.top());
    const int firstColumn = std::max(0, -rect.left());
    const int endColumn = std::min(w, image.width() - rect.left());
    int latticeRow = -1;
    for (int y = firstRow; y < endRow; ++y) {
        const float fy = float(y) * kCellsY / h;
        const int j = std::min(kCellsY - 1, static_cast<int>(fy));
        const auto ty = static_cast<float>(SmoothStep(fy - j));
        Colour across[kCellsX + 1];
        for (int i = 0; i <= kCellsX; ++i) across[i] = Mixed(field[j][i], field[j + 1][i], ty);
        for (int x = 0; x < w; ++x)
            row[x] = Mixed(across[cellX[x]], across[cellX[x] + 1], weightX[x]);
        // On this row, each blob touches only the columns inside its circle. It weights its colour
        // by (1 − d²/r²)² × strength, strongest at the centre and fading to nothing at the edge.
        for (const Blob& b : blobs) {
            const float dy = y - b.y;
            const float across2 = b.radius2 - dy * dy;
            if (across2 <= 0) continue;
            const float dx = std::sqrt(across2);
            const int x0 = std::max(0, static_cast<int>(b.x - dx));
            const int x1 = std::min(w - 1, static_cast<int>(b.x + dx));
            for (int x = x0; x <= x1; ++x) {
                const float ex = x - b.x;
                const float q = 1 - (ex * ex + dy * dy) / b.radius2;
                if (q > 0) row[x] = Mixed(row[x], b.colour, q * q * b.strength);
            }
        }
        // Grain: a coarse lattice of brightness, interpolated, and a fine one per pixel.
        if (y / kGrainCell != latticeRow) {
            // The two lattice rows around y are refilled only when y enters a new 16-row cell.
            latticeRow = y / kGrainCell;
            for (int i = 0; i < latticeWidth; ++i) {
                latticeTop[i] = LatticeNoise(grainSeed, i, latticeRow);
                latticeBottom[i] = LatticeNoise(grainSeed, i, latticeRow + 1);
            }
        }
        const float gy = float(y % kGrainCell) / kGrainCell;
        // The fine grain restarts from the row number, so a row's pixels are the same whichever
        // rows clipping skips.
        SeededRandom pixels(Mix(grainSeed, static_cast<uint32_t>(y)));
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(rect.top() + y));
        for (int x = 0; x < w; ++x) {
            const int gx = x / kGrainCell;
            const float tx = float(x % kGrainCell) / kGrainCell;
            const float top = latticeTop[gx] + (latticeTop[gx + 1] - latticeTop[gx]) * tx;
            const float bottom =
                latticeBottom[gx] + (latticeBottom[gx + 1] - latticeBottom[gx]) * tx;
            // The same grain is added to all three channels, changing brightness but not hue.
            const float grain = (top + (bottom - top) * gy) * coarseGrain +
                                (float(pixels.Next() & 0xFF) / 127.5f - 1.0f) * fineGrain;
            const Colour& c = row[x];
            // Grain is still computed for columns outside the image so the fine-grain sequence
            // stays aligned with x; only the write is skipped.
            if (x >= firstColumn && x < endColumn)
                line[rect.left() + x] =
                    qRgb(Channel(c.r + grain), Channel(c.g + grain), Channel(c.b + grain));
        }
    }
}

// A line of text-like bars: words of random lengths, as a page's text looks from afar.
void PaintTextLine(QImage& image, int x, int y, int width, int height, SeededRandom& random) {
    // The line covers 50 … 99 % of the width. Each word is 2 … 8 line heights long, cut at the
    // line's end, and followed by a gap of one height.
    const int end = x + width * (50 + random.Below(50)) / 100;
    const QRgb ink = qRgb(60, 62, 70);
    for (int word = x; word < end;) {
        const int length = std::min(end - word, height * (2 + random.Below(7)));
        // Rows outside the image are skipped.
        for (int row = std::max(0, y); row < std::min(image.height(), y + height); ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            std::fill(line + word, line + word + length, ink);
        }
        word += length + height;
    }
}

// A page of photos (one wide, or two side by side) with a few lines of text under each, on
// white, at least `height` rows long, for a view of viewHeight rows.
QImage PaintPage(int width, int height, int viewHeight, uint32_t seed) {
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(qRgb(248, 248, 246));
    const int margin = width / 16, column = width - 2 * margin;
    // Photos are three fifths of the view's height, at least 8 rows; text lines are a sixtieth of
    // it, at least 2 rows.
    const int photoHeight = std::max(8, viewHeight * 3 / 5);
    const int lineHeight = std::max(2, viewHeight / 60), gap = 2 * lineHeight;
    int y = gap;
    // A new block starts whenever y is still above height, so the last block may run past the
    // page. PaintPhoto and PaintTextLine drop any rows outside it.
    for (uint32_t block = 0; y < height; ++block) {
        const uint32_t blockSeed = Mix(seed, block);
        // Even blocks hold one photo across the column, and odd blocks two photos separated by one
        // gap.
        if (block % 2 == 0) {
            PaintPhoto(page, QRect(margin, y, column, photoHeight), blockSeed);
        } else {
            const int half = (column - gap) / 2;
            PaintPhoto(page, QRect(margin, y, half, photoHeight), blockSeed);
            PaintPhoto(page, QRect(margin + half + gap, y, column - half - gap, photoHeight),
                       Mix(blockSeed, 1));
        }
        y += photoHeight + gap;
        SeededRandom words(Mix(blockSeed, 2));
        // Three text lines, each followed by one line of space.
        for (int line = 0; line < 3; ++line, y += 2 * lineHeight)
            PaintTextLine(page, margin, y, column, lineHeight, words);
        y += gap;
    }
    return page;
}

// The heavy session's stretches, repeated every ten seconds: lengths in tenths of a second.
struct HeavyStretch {
    HeavyDemoScene::Stretch kind;
    int tenths;
};
// The lengths add up to 100 tenths, so one cycle lasts ten seconds.
constexpr HeavyStretch kHeavyCycle[] = {
    {HeavyDemoScene::Stretch::Photos, 20}, {HeavyDemoScene::Stretch::Scroll, 30},
    {HeavyDemoScene::Stretch::Still, 5},   {HeavyDemoScene::Stretch::Photos, 10},
    {HeavyDemoScene::Stretch::Scroll, 25}, {HeavyDemoScene::Stretch::Still, 10},
};
// Separate bases for the photo, page and cursor seeds, so the three streams of random values stay
// apart.
constexpr uint32_t kPhotoSeed = 0x50484F54, kPageSeed = 0x50414745, kCursorSeed = 0x43555253;

}  // namespace

HeavyDemoScene::HeavyDemoScene(const DemoOptions& options) : options_(options) {
    CheckSceneOptions("HeavyDemoScene", options);
    frameCount_ = options.seconds * options.framesPerSecond;
    for (const HeavyStretch& s : kHeavyCycle) {
        // Lengths are rounded to whole frames, at least one each. At 10 frames a second the cycle
        // is 20, 30, 5, 10, 25 and 10 frames, 100 in all; at 3 frames a second it is 6, 9, 2, 3, 8
        // and 3, 31 in all.
        cycleLengths_.push_back(std::max(1, (s.tenths * options.framesPerSecond + 5) / 10));
        cycleFrames_ += cycleLengths_.back();
    }
    // Toolbar height and scroll step scale with the screen: 720 rows give a 36-row toolbar and 18
    // rows of scrolling per frame.
    toolbar_ = std::max(6, options.height / 20);
    scrollStep_ = std::max(1, options.height / 40);
    // Walks the frames stretch by stretch. Each Photos stretch gets a click on the frame where its
    // cursor glide ends, clamped to the last frame, which is the frame Cursor reaches the rest
    // point.
    for (int32_t frame = 0; frame < frameCount_;) {
        const Span span = SpanAt(frame);
        if (span.kind == Stretch::Photos) {
            // A click on the photo viewer when the cursor arrives.
            const int32_t at = std::min(frameCount_ - 1, span.first + GlideFrames(span) - 1);
            const QPoint p = RestPoint(span.index);
            clicks_.push_back({at, p.x(), p.y(), "1"});
        }
        frame = span.first + span.length;
    }
}

int32_t HeavyDemoScene::GlideFrames(const Span& span) const {
    // Half a second of frames, at least 1 and at most the stretch's length.
    return std::clamp(options_.framesPerSecond / 2, 1, span.length);
}

HeavyDemoScene::Span HeavyDemoScene::SpanAt(int32_t frame) const {
    // At 10 frames a second, frame 57 is in cycle 0, past Photos 0 … 19, Scroll 20 … 49 and Still
    // 50 … 54. It falls in Photos with index 3, first frame 55 and length 10.
    const int64_t cycle = frame / cycleFrames_;
    int32_t first = static_cast<int32_t>(cycle * cycleFrames_);
    for (size_t i = 0; i < cycleLengths_.size(); ++i) {
        // The index counts stretches from the session's start, six per cycle, and seeds each
        // stretch's page and cursor point.
        if (frame < first + cycleLengths_[i])
            return {cycle * Count(kHeavyCycle) + static_cast<int64_t>(i), kHeavyCycle[i].kind,
                    first, cycleLengths_[i]};
        first += cycleLengths_[i];
    }
    return {};  // not reached: the cycle covers every frame
}

HeavyDemoScene::Stretch HeavyDemoScene::StretchAt(int32_t frame) const {
    return SpanAt(frame).kind;
}

QPoint HeavyDemoScene::RestPoint(int64_t stretch) const {
    // Index −1, the stretch before the first, rests at the screen's centre, where the cursor
    // starts.
    if (stretch < 0) return {options_.width / 2, options_.height / 2};
    SeededRandom random(Mix(kCursorSeed, static_cast<uint32_t>(stretch)));
    // A stretch's point lies in the middle three quarters of the screen and depends only on its
    // index.
    return {options_.width / 8 + random.Below(options_.width * 3 / 4),
            options_.height / 8 + random.Below(options_.height * 3 / 4)};
}

QImage HeavyDemoScene::Picture(int32_t frame) const {
    const Span span = SpanAt(frame);
    // A still stretch holds the last picture before it (the cycle begins with photos).
    if (span.kind == Stretch::Still && span.first > 0) return Picture(span.first - 1);
    QImage screen(options_.width, options_.height, QImage::Format_RGB32);
    if (span.kind != Stretch::Scroll) {
        // Seeded by the frame number, so each frame of a Photos stretch is a new photo.
        PaintPhoto(screen, screen.rect(), Mix(kPhotoSeed, static_cast<uint32_t>(frame)));
        return screen;
    }

    const int w = options_.width, h = options_.height, view = h - toolbar_;
    const int offset = (frame - span.first) * scrollStep_;
    // The page is exactly tall enough for the last frame's view. At 720 rows (view 684, step 18),
    // a 30-frame stretch needs 684 + 29 × 18 = 1206 rows and ends at offset 522.
    const int pageHeight = view + (span.length - 1) * scrollStep_;
    {
        // page_ and pageStretch_ are shared by calls of this const method. The lock keeps one call
        // from repainting the page while another copies from it, and the page is painted only once
        // per Scroll stretch.
        const std::lock_guard<std::mutex> lock(pageMutex_);
        if (pageStretch_ != span.index) {
            page_ =
                PaintPage(w, pageHeight, view, Mix(kPageSeed, static_cast<uint32_t>(span.index)));
            pageStretch_ = span.index;
        }
        // Each row copies w × 4 bytes, four bytes per RGB32 pixel.
        for (int y = 0; y < view; ++y)
            std::memcpy(screen.scanLine(toolbar_ + y), page_.constScanLine(offset + y),
                        static_cast<size_t>(w) * 4);
    }
    // The browser's toolbar: tabs, the address bar, and the page's scroll bar on the right.
    QPainter p(&screen);
    p.fillRect(0, 0, w, toolbar_, QColor(222, 225, 230));
    p.fillRect(0, 0, w, toolbar_ / 2, QColor(200, 204, 212));
    p.fillRect(w / 40, toolbar_ / 8, w / 6, toolbar_ / 2 - toolbar_ / 8, QColor(222, 225, 230));
    p.fillRect(w / 12, toolbar_ / 2 + toolbar_ / 10, w * 3 / 4, toolbar_ / 2 - toolbar_ / 5,
               Qt::white);
    const int bar = ScrollBarWidth();
    // The thumb takes the same share of the track as the view takes of the page, and moves in
    // proportion to the offset. 684 × 684 / 1206 gives a 387-row thumb that reaches the track's
    // bottom at offset 522.
    const int thumb = std::max(4, view * view / pageHeight);
    const int thumbTop = pageHeight > view ? (view - thumb) * offset / (pageHeight - view) : 0;
    p.fillRect(w - bar, toolbar_, bar, view, QColor(236, 236, 236));
    p.fillRect(w - bar, toolbar_ + thumbTop, bar, thumb, QColor(150, 150, 156));
    return screen;
}

CursorSample HeavyDemoScene::Cursor(int32_t frame) const {
    const Span span = SpanAt(frame);
    // t reaches 1 on the glide's last frame, first + GlideFrames − 1, the frame the constructor
    // gives the click. From there the cursor rests until the next stretch.
    const double t = SmoothStep(std::min(1.0, double(frame - span.first + 1) / GlideFrames(span)));
    // Each stretch glides from the previous stretch's rest point to its own, so stretches join
    // without a jump.
    const QPoint from = RestPoint(span.index - 1), to = RestPoint(span.index);
    CursorSample sample;
    sample.x =
        static_cast<int32_t>(std::lround(from.x() + (to.x() - from.x()) * t)) - kArrowHotSpot.x();
    sample.y =
        static_cast<int32_t>(std::lround(from.y() + (to.y() - from.y()) * t)) - kArrowHotSpot.y();
    // Only frame 0 sets a shape, and this scene only ever uses the arrow.
    if (frame == 0) sample.shape = MakeArrowCursor();
    return sample;
}

std::unique_ptr<DemoFrames> MakeDemoScene(const DemoOptions& options) {
    // Any kind other than Heavy gives the desktop session.
    if (options.scene == DemoSceneKind::Heavy) return std::make_unique<HeavyDemoScene>(options);
    return std::make_unique<DemoScene>(options);
}

// Default options apart from the scene kind, JPEG picture coding, the overlay text and the window
// title.
DemoOptions HeavyDemoOptions() {
    DemoOptions options;
    options.scene = DemoSceneKind::Heavy;
    options.picture.coding = PictureCoding::Jpeg;
    options.overlayText = "recplay heavy demo";
    options.windowTitle = "recplay heavy demo";
    return options;
}

RecordingOptions MakeDemoRecordingOptions(const DemoOptions& options, const DemoLock& lock) {
    RecordingOptions r;
    r.width = options.width;
    r.height = options.height;
    // Frame interval in milliseconds, truncated: 8 frames a second give 125 and 3 give 333. Rates
    // above 1000 still give 1.
    r.frameInterval = std::max(1, 1000 / std::max(1, options.framesPerSecond));
    // The key frame interval is counted in frames; 5 seconds at 10 frames a second is 50.
    r.keyFrameInterval = options.keyFrameSeconds * options.framesPerSecond;
    r.cursorRecorded = options.withCursor;
    r.picture = options.picture;
    r.protection = lock.mode;
    r.keyNumber = lock.keyNumber;
    r.password = lock.password;
    r.overlay.text = options.overlayText;
    r.overlay.x = 8;
    r.overlay.y = 8;
    r.overlay.fontSize = 12;
    r.overlay.fontName = "Sans";
    r.overlay.color = 0x0000FFFF;  // yellow, as 0x00BBGGRR
    r.overlay.bold = true;
    using S = PlayerSettings;
    r.settings.Set(S::kBackgroundColor, static_cast<int32_t>(options.backgroundColor));
    r.settings.Set(S::kBorder, 1);
    r.settings.Set(S::kFitToWindow, 1);
    r.settings.Set(S::kShowFrameCounter, options.showFrameCounter ? 1 : 0);
    r.settings.Set(S::kRepeatAtEnd, options.repeatAtEnd ? 1 : 0);
    // The end of a recording either repeats or closes: the two settings read as a pair.
    r.settings.Set(S::kCloseAtEnd, options.repeatAtEnd ? 0 : 1);
    r.settings.Set(S::kPopupMenuAllowed, 1);
    r.settings.Set(S::kControlWindowAllowed, 1);
    r.settings.Set(S::kShowControlWindow, options.showControlWindow ? 1 : 0);
    r.settings.Set(S::kDrawClickMarks, options.drawClickMarks ? 1 : 0);
    r.settings.SetTitle(options.windowTitle);
    // Clicks come from a scene built only for them. It has the same options as the scene
    // AddDemoFrames draws from, so the clicks match the frames.
    if (options.withCursor) r.clicks = MakeDemoScene(options)->Clicks();
    if (options.withSound) {
        // The melody is cut to the recording's length, at most kMelodyMaxSeconds, written by
        // WriteLayer3Track and marked as MPEG Layer 3.
        r.audioTrack = WriteLayer3Track(DemoMelodyFormat(), DemoMelody(options.seconds));
        r.audioPlacement = AudioPlacement::BeforeFrames;
        r.audioKind = akMpegLayer3;
    }
    return r;
}

WaveFormat DemoMelodyFormat() {
    return WaveFormat::Pcm(1, 22050, 16);
}

std::vector<uint8_t> DemoMelody(int seconds) {
    const WaveFormat format = DemoMelodyFormat();
    const int rate = static_cast<int>(format.nSamplesPerSec);
    // The sample count is the length, clamped to 1 … 60 seconds, times the rate; each sample takes
    // 2 bytes.
    const size_t samples = static_cast<size_t>(std::clamp(seconds, 1, kMelodyMaxSeconds)) * rate;
    const auto noteSamples = static_cast<size_t>(kNoteSeconds * rate);
    std::vector<uint8_t> pcm(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        // Notes cycle through kTune: sample i plays note i / 5512, wrapping after 16 notes.
        const int note = kTune[(i / noteSamples) % Count(kTune)];
        double v = 0;
        if (note != -99) {
            const double t = double(i % noteSamples) / rate;
            // Equal temperament from 440 Hz: 12 gives 880 Hz, and 3 gives about 523 Hz.
            const double f = 440.0 * std::pow(2.0, note / 12.0);
            const double w = 2 * std::numbers::pi * f * t;
            // A plucked string: a quick attack, an exponential decay, two overtones.
            const double envelope = std::min(1.0, t / 0.005) * std::exp(-t * 9.0);
            // The three partials sum to at most 1.5, so dividing keeps v within −1 … 1 and the
            // scaled sample within ±12000.
            v = envelope * (std::sin(w) + 0.35 * std::sin(2 * w) + 0.15 * std::sin(3 * w)) / 1.5;
        }
        const auto s = static_cast<int16_t>(std::lround(v * 12000));
        // The low byte comes first (little-endian), as 16-bit PCM is stored.
        pcm[2 * i] = static_cast<uint8_t>(s);
        pcm[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
    return pcm;
}

void AddDemoFrames(const DemoFrames& scene, RecordingWriter& writer) {
    // Frames are added in order, each picture with its cursor sample.
    for (int32_t k = 0; k < scene.FrameCount(); ++k)
        writer.AddFrame(scene.Picture(k), scene.Cursor(k));
}

namespace {

// A writer that holds every frame of the demo recording.
RecordingWriter DemoRecordingWriter(const DemoOptions& options, const DemoLock& lock) {
    RecordingWriter writer(MakeDemoRecordingOptions(options, lock));
    AddDemoFrames(*MakeDemoScene(options), writer);
    return writer;
}

}  // namespace

std::vector<uint8_t> WriteDemoRecording(const DemoOptions& options, int32_t originOffset,
                                        const DemoLock& lock) {
    // MakeDemoCatalogPlayerFile passes, as originOffset, the byte position where this recording
    // follows the program and the earlier recordings.
    return DemoRecordingWriter(options, lock).Finish(originOffset);
}

std::vector<uint8_t> MakeDemoPlayerFile(std::span<const uint8_t> program,
                                        const DemoOptions& options, const DemoLock& lock) {
    return MakeSingleRecordingPlayerFile(program, DemoRecordingWriter(options, lock));
}

std::vector<DemoCatalogRecording> DemoCatalog(int sizeDivisor) {
    if (sizeDivisor < 1) throw std::invalid_argument("DemoCatalog: the size divisor is at least 1");
    DemoOptions intro;
    intro.width = 1280;
    intro.height = 720;
    intro.seconds = 20;
    intro.overlayText = "recplay demo: Intro";
    intro.windowTitle = "recplay demo: Intro";
    intro.withSound = true;

    // A repeating recording on a dark red background, without the frame counter and with
    // the control window hidden until asked for.
    DemoOptions setup;
    setup.width = 1024;
    setup.height = 640;
    setup.seconds = 15;
    setup.keyFrameSeconds = 5;
    setup.picture.coding = PictureCoding::Extended3;
    setup.overlayText = "Setup: a key frame every 5 s";
    setup.windowTitle = "recplay demo: Setup";
    setup.backgroundColor = 0x00181840;
    setup.showFrameCounter = false;
    setup.showControlWindow = false;
    setup.repeatAtEnd = true;

    // JPEG pictures at a slower rate, without click marks.
    DemoOptions usage;
    usage.width = 800;
    usage.height = 600;
    usage.seconds = 15;
    usage.framesPerSecond = 8;
    usage.keyFrameSeconds = 5;
    usage.picture.coding = PictureCoding::Jpeg;
    usage.overlayText = "Usage: JPEG pictures, 8 frames/s";
    usage.windowTitle = "recplay demo: Usage";
    usage.drawClickMarks = false;

    std::vector<DemoCatalogRecording> catalog = {
        {"Intro", intro}, {"Setup", setup}, {"Usage", usage}};
    for (DemoCatalogRecording& r : catalog) {
        // Sizes are divided after the options are built; a divisor of 2 turns Intro's 1280 × 720
        // into 640 × 360, and uneven sizes are truncated.
        r.options.width /= sizeDivisor;
        r.options.height /= sizeDivisor;
    }
    return catalog;
}

std::vector<uint8_t> MakeDemoCatalogPlayerFile(std::span<const uint8_t> program,
                                               const std::vector<DemoCatalogRecording>& recordings,
                                               const DemoLock& lock) {
    std::vector<CatalogRecording> written;
    // Recordings follow the program one after another, and offset is where the next one starts.
    auto offset = static_cast<int64_t>(program.size());
    for (const DemoCatalogRecording& r : recordings) {
        // The offset must fit in int32_t to be passed on. It is checked before each recording is
        // written, so the end of the last recording is not checked.
        if (offset > std::numeric_limits<int32_t>::max())
            throw std::length_error("demo player file: larger than 2 GiB");
        written.push_back(
            {r.title, WriteDemoRecording(r.options, static_cast<int32_t>(offset), lock)});
        offset += static_cast<int64_t>(written.back().bytes.size());
    }
    int32_t keyNumber = 0, passwordHash = 0;
    // The catalog receives only the value that matches the lock's mode: a key number for
    // KeyNumber, a password hash for Password, and zero otherwise.
    if (lock.mode == ProtectionMode::KeyNumber) keyNumber = lock.keyNumber;
    if (lock.mode == ProtectionMode::Password)
        passwordHash = format::PasswordHash(
            {reinterpret_cast<const uint8_t*>(lock.password.data()), lock.password.size()});
    return MakeCatalogPlayerFile(program, written, keyNumber, passwordHash);
}

}  // namespace recplay
