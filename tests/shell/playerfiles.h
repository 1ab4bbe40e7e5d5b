#pragma once
// Player files for the main window tests: small recordings of known pictures written by the
// writer, saved to disk, and the check that the display shows a picture at 1:1.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay::testing {

inline QImage Picture(int w, int h, int k) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0, 64, 128));
    QPainter p(&image);
    p.fillRect(4 + 3 * k, 6 + 2 * k, 20, 10, QColor(248, 248, 0));
    p.fillRect(w - 30, h - 20 - k, 12, 12, QColor(200, 0, 96));
    return image;
}

// A cursor picture: an opaque 6 × 6 block with a transparent border.
inline QImage CursorShape() {
    QImage c(10, 10, QImage::Format_ARGB32);
    c.fill(Qt::transparent);
    QPainter(&c).fillRect(2, 2, 6, 6, QColor(255, 255, 255));
    return c;
}

struct Written {
    std::vector<uint8_t> bytes;
    std::vector<QImage> pictures;
    std::vector<QPoint> cursors;
};

// The size of the program image in front of the recordings of WritePlayerFile.
inline constexpr size_t kProgramSize = 512;

// A single-recording player file of `frames` pictures of w × h, lossless coding; the
// pictures are Picture(w, h, k) unless `picture` makes them; the program image in front is
// kProgramSize bytes unless `program` gives one.
inline Written WritePlayerFile(int w, int h, int frames,
                               std::function<void(RecordingOptions&)> adjust = {},
                               std::function<QImage(int k)> picture = {},
                               const std::vector<uint8_t>* program = nullptr) {
    RecordingOptions o;
    o.width = w;
    o.height = h;
    o.keyFrameInterval = 4;
    o.picture.coding = PictureCoding::Extended1;
    o.picture.bmpDepth = 24;
    o.settings.Set(PlayerSettings::kBorder, 1);
    o.settings.Set(PlayerSettings::kCloseAtEnd, 1);
    o.settings.Set(PlayerSettings::kPopupMenuAllowed, 1);
    o.settings.Set(PlayerSettings::kControlWindowAllowed, 1);
    o.settings.Set(PlayerSettings::kDrawClickMarks, 1);
    o.settings.SetTitle("Test recording");
    if (adjust) adjust(o);
    Written out;
    RecordingWriter writer(o);
    for (int k = 0; k < frames; ++k) {
        CursorSample c{10 + 4 * k, 8 + 2 * k, k == 0 ? CursorShape() : QImage()};
        out.pictures.push_back(picture ? picture(k) : Picture(w, h, k));
        out.cursors.emplace_back(c.x, c.y);
        writer.AddFrame(out.pictures.back(), c);
    }
    out.bytes = MakeSingleRecordingPlayerFile(program ? *program : std::vector<uint8_t>(kProgramSize, 0xCC), writer);
    return out;
}

// A player file of several recordings, each taken from a single-recording file of
// WritePlayerFile (so it was written for another place in another file).
inline std::vector<uint8_t> WriteCatalogFile(
    const std::vector<std::pair<std::string, const Written*>>& recordings, int32_t keyNumber = 0,
    int32_t passwordHash = 0) {
    std::vector<CatalogRecording> entries;
    for (const auto& [title, written] : recordings)
        entries.push_back({title, std::vector<uint8_t>(written->bytes.begin() + kProgramSize,
                                                       written->bytes.end())});
    return MakeCatalogPlayerFile(std::vector<uint8_t>(300, 0x5A), entries, keyNumber, passwordHash);
}

inline QString Save(const QTemporaryDir& dir, const std::vector<uint8_t>& bytes,
                    const char* name = "player") {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

inline bool SameRgb(QRgb a, QRgb b) {
    return (a & 0xFFFFFF) == (b & 0xFFFFFF);
}

// The display image equals the source picture everywhere except under the cursor, where
// the cursor's opaque block shows.
inline void ExpectOneToOne(const QImage& display, const QImage& source, QPoint cursor,
                           const std::string& what) {
    ASSERT_EQ(display.size(), source.size()) << what;
    const QRect block(cursor + QPoint(2, 2), QSize(6, 6));
    int wrong = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QRgb want = block.contains(x, y) ? qRgb(255, 255, 255) : source.pixel(x, y);
            if (!SameRgb(display.pixel(x, y), want)) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << what;
}

}  // namespace recplay::testing
