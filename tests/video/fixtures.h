#pragma once
// Player files written by the writer for the decoder tests, opened through the same
// readers the player uses.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/playerfile.h"
#include "platform/stream.h"
#include "video/framesource.h"
#include "video/recordingopen.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay::testing {

// A program image stand-in: any bytes before the recordings.
inline std::vector<uint8_t> ProgramImage(size_t size = 4096) {
    std::vector<uint8_t> program(size);
    for (size_t i = 0; i < size; ++i) program[i] = static_cast<uint8_t>(i * 31 + 7);
    return program;
}

// A player file in memory, opened for decoding one of its recordings.
struct OpenFile {
    std::vector<uint8_t> bytes;
    std::unique_ptr<MemoryStream> stream;
    PlayerFileLayout layout;
    std::unique_ptr<OpenedRecording> opened;
    std::unique_ptr<FrameSource> source;

    RecordingState& State() { return opened->state; }
    // Applies the next frame; fails the test when its record cannot be read or a picture
    // of it is left out.
    void Next() {
        auto report = source->Next();
        ASSERT_TRUE(report.ok()) << report.error();
        EXPECT_TRUE(report->problems.empty()) << report->problems.front();
    }
    // Makes frame t the next one; fails the test like Next().
    void SeekTo(int32_t t) {
        auto report = source->SeekTo(t);
        ASSERT_TRUE(report.ok()) << report.error();
        EXPECT_TRUE(report->problems.empty()) << report->problems.front();
    }
};

// Opens recording k of the player file (with the given password); fails the test when the
// readers refuse it.
inline std::unique_ptr<OpenFile> Open(std::vector<uint8_t> bytes, int k = 0, std::string_view password = "") {
    auto f = std::make_unique<OpenFile>();
    f->bytes = std::move(bytes);
    f->stream = std::make_unique<MemoryStream>(std::span<const uint8_t>(f->bytes));
    auto layout = LocateRecordings(*f->stream);
    EXPECT_TRUE(layout.ok()) << layout.error();
    if (!layout) return nullptr;
    f->layout = *layout;
    auto opened = OpenRecording(*f->stream, f->layout.catalog.at(size_t(k)), MakeProtection(f->layout, password));
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (!opened) return nullptr;
    f->opened = std::make_unique<OpenedRecording>(std::move(*opened));
    f->source = std::make_unique<FrameSource>(*f->stream, f->opened->state);
    return f;
}

// The structures of a list of problems, in order.
inline std::vector<Structure> StructuresOf(const std::vector<Error>& problems) {
    std::vector<Structure> structures;
    for (const Error& e : problems) structures.push_back(e.structure);
    return structures;
}

// A screen-like picture: a plain background with a few rectangles and noise in one band,
// different for each seed.
inline QImage TestPicture(int width, int height, uint32_t seed, bool noisy = false) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    image.fill(QColor(40, 90, 160));
    QPainter p(&image);
    for (int i = 0; i < 4; ++i) {
        const int w = 8 + int(rng() % std::max(1, width / 2)), h = 6 + int(rng() % std::max(1, height / 2));
        p.fillRect(int(rng() % width), int(rng() % height), w, h, QColor(rng() % 256, rng() % 256, rng() % 256));
    }
    p.end();
    if (noisy) {
        for (int y = height / 4; y < height * 3 / 4; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | (rng() & 0xFFFFFF);
        }
    }
    return image;
}

// The largest difference of one colour channel between two pictures of the same size.
inline int MaxChannelDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* pa = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(int((pa[x] >> shift) & 0xFF) - int((pb[x] >> shift) & 0xFF)));
    }
    return worst;
}

// What a picture decodes to in a coding (exact for the lossless codings).
inline QImage ExpectedPictureOf(const QImage& picture, const PictureOptions& coding) {
    return ExpectedPicture(picture, coding).convertToFormat(QImage::Format_RGB32);
}

inline bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) return false;
    return true;
}

}  // namespace recplay::testing
