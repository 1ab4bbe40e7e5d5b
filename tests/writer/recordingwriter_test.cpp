/*
 * Writes recordings with RecordingWriter, wraps each in a single-recording player file behind a
 * 1000-byte program, and reads it back with the test walkers to check what the player would find.
 * The checks cover the trailer's protection fields and origin, the audio locator and where audio
 * and the frame stream sit, and the frame stream header and overlay. They also cover the key-frame
 * index and the cursor shapes key frames carry, the tiles written for changed areas and explicit
 * tiles, and the settings block with its click list. Tile pictures are decoded with the writer's
 * own coding kind and protection, and each one is compared against the 565-quantised input.
 */
#include <gtest/gtest.h>

#include "container/textlines.h"

#include <QPainter>
#include <algorithm>
#include <string>

#include "picturereader.h"
#include "recordwalker.h"
#include "testpictures.h"
#include "writer/cursorshapes.h"
#include "writer/iconencoder.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {
namespace {

using test::ReadPlayerFile;
using test::ReadRecording;

// Its size is the offset at which every recording here begins, the 1000 seen in the origin and
// catalog checks.
const std::vector<uint8_t> kProgram(1000, 'P');

// Extended1 coding and an 80 frame interval, the values the header checks below expect.
RecordingOptions BasicOptions(int w = 96, int h = 64) {
    RecordingOptions o;
    o.width = w;
    o.height = h;
    o.frameInterval = 80;
    o.picture.coding = PictureCoding::Extended1;
    return o;
}

// A failed parse is recorded as a test failure and gives an empty recording, so the callers' size
// assertions stop the test instead of indexing into nothing.
ReadRecording ReadBack(const RecordingWriter& writer) {
    const std::vector<uint8_t> file = MakeSingleRecordingPlayerFile(kProgram, writer);
    auto read = ReadPlayerFile(file);
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? std::move(*read) : ReadRecording{};
}

// The writer's coding kind and picture protection are used, so scrambled tiles decode like plain
// ones; a failure records an error and yields a null image, which fails any comparison.
QImage Decode(const test::TileRecord& tile, const RecordingWriter& writer) {
    const auto image =
        test::ReadPicture(tile.data, RecordingCodingKind(writer.Options().picture.coding),
                          tile.rect.size(), writer.PictureProtection());
    EXPECT_TRUE(image.has_value());
    return image.value_or(QImage());
}

// One protection mode, the inputs given for it and the value LocateRecordings must report for it.
struct ProtectionCase {
    const char* name;
    ProtectionMode mode;
    int32_t keyNumber;
    std::string password;
    int32_t expectedValue;
};

TEST(RecordingWriter, TrailerCarriesOnlyTheChosenProtectionAndTheOrigin) {
    const std::string password = "secret";
    // The hash is taken over the raw password bytes, without any terminator.
    const int32_t hash = format::PasswordHash(
        std::span(reinterpret_cast<const uint8_t*>(password.data()), password.size()));
    const ProtectionCase cases[] = {
        {"none", ProtectionMode::None, 4711, password, 0},
        {"key number", ProtectionMode::KeyNumber, 4711, password, 4711},
        {"password", ProtectionMode::Password, 4711, password, hash},
    };
    const QImage picture = test::NoisePicture(120, 90);  // well over 10240 coded bytes
    for (const ProtectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOptions o = BasicOptions(120, 90);
        o.protection = c.mode;
        o.keyNumber = c.keyNumber;
        o.password = c.password;
        RecordingWriter writer(o);
        writer.AddFrame(picture, {});
        const std::vector<uint8_t> file = MakeSingleRecordingPlayerFile(kProgram, writer);

        MemoryStream stream(file);
        auto layout = LocateRecordings(stream);
        ASSERT_TRUE(layout.ok()) << layout.error();
        EXPECT_EQ(layout->catalogMode, 0);
        EXPECT_EQ(layout->protectionMode, c.mode);
        // The reported value is 0 without protection, the key number itself in key-number mode, or
        // the password hash in password mode.
        EXPECT_EQ(layout->protectionValue, c.expectedValue);
        // The trailer fills only the field of the chosen mode; the other field stays 0 although
        // both inputs are given in every case.
        EXPECT_EQ(layout->recordingTrailer.keyNumber,
                  c.mode == ProtectionMode::KeyNumber ? 4711 : 0);
        EXPECT_EQ(layout->recordingTrailer.passwordHash,
                  c.mode == ProtectionMode::Password ? hash : 0);
        // The origin is where the recording starts, directly after the 1000-byte program.
        EXPECT_EQ(layout->recordingTrailer.originOffset, 1000);
        ASSERT_EQ(layout->catalog.size(), 1u);
        EXPECT_EQ(layout->catalog[0].start, 1000);
        EXPECT_EQ(layout->catalog[0].end, static_cast<int32_t>(file.size()));

        auto read = test::ReadRecordingAt(stream, layout->catalog[0]);
        ASSERT_TRUE(read.ok()) << read.error();
        const test::TileRecord& tile = read->frames[0].tiles[0];
        EXPECT_EQ(Decode(tile, writer), QuantizeTo565(picture));
        if (c.mode != ProtectionMode::None) {
            // Reading with no key must either fail or give a different picture, which shows that
            // the tile data really was scrambled.
            const auto unkeyed = test::ReadPicture(tile.data, 1, tile.rect.size(), Protection{});
            EXPECT_TRUE(!unkeyed || *unkeyed != QuantizeTo565(picture))
                << "picture was not scrambled";
        }
    }
}

// A key-number mode with no key number set, an empty password and a 21-character password are each
// refused at construction.
TEST(RecordingWriter, RefusesProtectionWithoutItsSecret) {
    RecordingOptions o = BasicOptions();
    o.protection = ProtectionMode::KeyNumber;
    EXPECT_THROW(RecordingWriter{o}, std::invalid_argument);
    o.protection = ProtectionMode::Password;
    EXPECT_THROW(RecordingWriter{o}, std::invalid_argument);
    o.password = std::string(21, 'x');
    EXPECT_THROW(RecordingWriter{o}, std::invalid_argument);
}

TEST(RecordingWriter, AudioLocatorPlacesAudioAndFrameStream) {
    std::vector<uint8_t> track(777);
    // Varied bytes keep a misplaced copy of the track from matching by chance.
    for (size_t i = 0; i < track.size(); ++i) track[i] = static_cast<uint8_t>(i * 7);
    for (const AudioPlacement placement :
         {AudioPlacement::None, AudioPlacement::BeforeFrames, AudioPlacement::AfterFrames}) {
        SCOPED_TRACE(static_cast<int>(placement));
        RecordingOptions o = BasicOptions();
        o.audioPlacement = placement;
        if (placement != AudioPlacement::None) o.audioTrack = track;
        // Audio kind 3 must pass through unchanged into the settings block.
        o.audioKind = 3;
        o.overlay = {"Overlay text", 11, 22, 14, "Serif", 0x00112233, true, false, true, false};
        RecordingWriter writer(o);
        writer.AddFrame(test::MixedPicture(96, 64), {5, 6, MakeArrowCursor()});
        writer.AddFrame(test::MixedPicture(96, 64, 2), {});
        const std::vector<uint8_t> file = MakeSingleRecordingPlayerFile(kProgram, writer);
        auto read = ReadPlayerFile(file);
        ASSERT_TRUE(read.ok()) << read.error();

        // The recording begins with a 4-byte locator, so whichever comes first, audio or frame
        // stream, starts at 1004.
        const int64_t start = 1000 + 4;
        const AudioLocation& a = read->audio;
        // Without audio, the locator is 0 and the frame stream comes first.
        if (placement == AudioPlacement::None) {
            EXPECT_EQ(a.locator, 0);
            EXPECT_FALSE(a.audioStart.has_value());
            EXPECT_EQ(a.frameStreamStart, start);
        } else {
            ASSERT_TRUE(a.audioStart.has_value());
            // Before frames, the audio starts at 1004 and the locator is positive; after frames,
            // the frame stream starts at 1004 and the locator is not positive.
            EXPECT_EQ(
                placement == AudioPlacement::BeforeFrames ? *a.audioStart : a.frameStreamStart,
                start);
            EXPECT_EQ(a.locator > 0, placement == AudioPlacement::BeforeFrames);
            // The span from audioStart to audioLimit must hold exactly the given track.
            EXPECT_TRUE(std::equal(track.begin(), track.end(), file.begin() + *a.audioStart,
                                   file.begin() + a.audioLimit));
        }
        EXPECT_EQ(read->tail.settings.Get(PlayerSettings::kAudioCodingKind), 3);

        const FrameStreamHeader& h = read->start.header;
        EXPECT_EQ(h.width, 96);
        EXPECT_EQ(h.height, 64);
        EXPECT_EQ(h.frameCount, 2);
        EXPECT_EQ(h.frameInterval, 80);
        EXPECT_EQ(h.cursorRecorded, 1);
        const OverlayBlock& ov = read->start.overlay;
        EXPECT_EQ(ov.text, "Overlay text");
        EXPECT_EQ(ov.x, 11);
        EXPECT_EQ(ov.y, 22);
        EXPECT_EQ(ov.fontSize, 14);
        EXPECT_EQ(ov.fontName, "Serif");
        EXPECT_EQ(ov.color, 0x00112233);
        EXPECT_TRUE(ov.bold && ov.underline && !ov.italic && !ov.strikeOut);
        const std::string text = "Overlay text";
        // The overlay text reads back intact but must not appear anywhere in the file as plain
        // bytes.
        EXPECT_EQ(std::search(file.begin(), file.end(), text.begin(), text.end()), file.end())
            << "overlay stored plain";
    }
}

TEST(RecordingWriter, AudioTrackAndPlacementMustComeTogether) {
    RecordingOptions o = BasicOptions();
    o.audioTrack = {1, 2, 3};
    RecordingWriter withoutPlacement(o);
    withoutPlacement.AddFrame(test::MixedPicture(96, 64), {});
    // The constructor and AddFrame accept a track with no placement; only Finish refuses it.
    EXPECT_THROW(withoutPlacement.Finish(0), std::invalid_argument);
}

// A flat background with a 12×12 square that moves 7 pixels per frame and wraps within 80, so
// consecutive frames differ only in a small area.
QImage Frame(int k) {
    QImage image = test::FlatPicture(96, 64, qRgb(30, 60, 90));
    QPainter p(&image);
    p.fillRect(k * 7 % 80, 10, 12, 12, QColor(250, 200, 0));
    return image;
}

TEST(RecordingWriter, KeyFrameIndexPointsAtWholeFramesWithCursorShapes) {
    const QImage arrow = MakeArrowCursor(), beam = MakeTextCursor();
    for (const bool cursor : {true, false}) {
        SCOPED_TRACE(cursor ? "cursor recorded" : "no cursor");
        RecordingOptions o = BasicOptions();
        // An interval of 3 over 10 frames gives key frames 0, 3, 6 and 9, hence the four index
        // entries.
        o.keyFrameInterval = 3;
        o.cursorRecorded = cursor;
        RecordingWriter writer(o);
        for (int k = 0; k < 10; ++k) {
            // New shapes are given only on frame 0, the arrow, and frame 4, the I-beam; every
            // other sample carries a null image.
            CursorSample sample{10 * k, -k, k == 0 ? arrow : k == 4 ? beam : QImage()};
            writer.AddFrame(Frame(k), sample);
        }
        const ReadRecording read = ReadBack(writer);
        ASSERT_EQ(read.frames.size(), 10u);
        ASSERT_EQ(read.keyFrames.size(), 4u);
        for (size_t i = 0; i < read.keyFrames.size(); ++i) {
            EXPECT_EQ(read.keyFrames[i].frame, static_cast<int32_t>(3 * i));
            // Each index offset matches both the offset the writer reports and the offset of the
            // frame record it names.
            EXPECT_EQ(read.keyFrames[i].offset, writer.KeyFrames()[i].offset);
            EXPECT_EQ(read.keyFrames[i].offset, read.frames[3 * i].offset);
        }
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            const test::FrameRecord& f = read.frames[k];
            // The end marker read back equals each sample's y value, −k, whether or not the cursor
            // is recorded.
            EXPECT_EQ(f.endMarker, -k);
            // Frame 0 has no marker and rectangle; every later frame has them.
            EXPECT_EQ(f.hasMarkerAndRect, k > 0);
            if (k % 3 == 0) {
                // Each key frame holds one tile covering the whole 96×64 picture.
                ASSERT_EQ(f.tiles.size(), 1u);
                EXPECT_EQ(f.tiles[0].rect, QRect(0, 0, 96, 64));
            }
            if (!cursor) {
                // Without cursor recording, no frame carries a shape, not even a key frame.
                EXPECT_TRUE(f.shape.empty());
                continue;
            }
            EXPECT_EQ(f.cursorX, 10 * k);
            EXPECT_EQ(f.cursorY, -k);
            // The shape in force: the arrow until frame 4, then the I-beam.
            const std::vector<uint8_t> current = EncodeIco(k < 4 ? arrow : beam);
            // Key frames repeat the shape in force, frame 4 carries the newly given I-beam and the
            // rest carry none, so frames 6 and 9 hold the I-beam again.
            if (k % 3 == 0 || k == 4)
                EXPECT_EQ(f.shape, current);
            else
                EXPECT_TRUE(f.shape.empty());
        }
    }
}

TEST(RecordingWriter, KeyFramesCarryAShapeEvenWhenNoneWasGiven) {
    RecordingOptions o = BasicOptions();
    // An interval of 2 makes frames 0 and 2 key frames.
    o.keyFrameInterval = 2;
    RecordingWriter writer(o);
    for (int k = 0; k < 3; ++k) writer.AddFrame(Frame(k), {});
    const ReadRecording read = ReadBack(writer);
    ASSERT_EQ(read.frames.size(), 3u);
    for (int k : {0, 2}) {
        QImage shape;
        // Each key frame's shape must parse as an ICO, even though no sample gave one.
        ASSERT_TRUE(shape.loadFromData(read.frames[k].shape.data(),
                                       static_cast<int>(read.frames[k].shape.size()), "ICO"));
        EXPECT_FALSE(shape.isNull());
    }
    EXPECT_TRUE(read.frames[1].shape.empty());
}

// A key frame on a still picture carries the whole picture of the key frame before it again;
// one after a change, in the frames between or in the key frame itself, carries the new one.
TEST(RecordingWriter, KeyFramesOfAStillPictureRepeatItAndFollowEveryChange) {
    RecordingOptions o = BasicOptions();
    o.keyFrameInterval = 2;
    RecordingWriter writer(o);
    // Changes: in frame 3 (between key frames 2 and 4), in key frame 6.
    const int shown[] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    for (const int k : shown) writer.AddFrame(Frame(k), {});

    const ReadRecording read = ReadBack(writer);
    ASSERT_EQ(read.frames.size(), std::size(shown));
    // Each key frame must decode to the picture shown at that frame.
    for (size_t k = 0; k < std::size(shown); k += 2) {
        SCOPED_TRACE("key frame " + std::to_string(k));
        ASSERT_EQ(read.frames[k].tiles.size(), 1u);
        EXPECT_EQ(Decode(read.frames[k].tiles[0], writer), QuantizeTo565(Frame(shown[k])));
    }
    // With no change since the previous key frame the tile bytes are identical, so frame 2 repeats
    // frame 0 and frame 8 repeats frame 6; frame 4 carries picture 1 after the change in frame 3.
    EXPECT_EQ(read.frames[2].tiles[0].data, read.frames[0].tiles[0].data);
    EXPECT_EQ(read.frames[8].tiles[0].data, read.frames[6].tiles[0].data);
}

TEST(RecordingWriter, ChangedAreaTilesRebuildEveryPicture) {
    RecordingOptions o = BasicOptions(150, 100);
    // With interval 0, the frames after the first are checked to carry only tiles for changed
    // areas.
    o.keyFrameInterval = 0;
    RecordingWriter writer(o);
    std::vector<QImage> pictures;
    pictures.push_back(test::MixedPicture(150, 100));
    QImage next = pictures.back();
    QPainter(&next).fillRect(40, 40, 20, 10, Qt::red);
    pictures.push_back(next);
    // An unchanged frame must produce no tiles at all.
    pictures.push_back(next);  // no change
    QPainter(&next).fillRect(100, 5, 45, 90, Qt::green);
    QPainter(&next).fillRect(0, 90, 5, 5, Qt::blue);
    pictures.push_back(next);
    for (const QImage& p : pictures) writer.AddFrame(p, {});

    const ReadRecording read = ReadBack(writer);
    ASSERT_EQ(read.frames.size(), pictures.size());
    // Frame 0's first tile is the whole starting picture, and later frames are painted over it
    // tile by tile.
    QImage canvas = Decode(read.frames[0].tiles[0], writer);
    int64_t tiles = 0;
    for (size_t k = 0; k < pictures.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        int64_t area = 0;
        QPainter painter(&canvas);
        for (const test::TileRecord& t : read.frames[k].tiles) {
            // Frame 0 is already on the canvas, so only later tiles are drawn, in the order they
            // were written.
            if (k > 0) painter.drawImage(t.rect.topLeft(), Decode(t, writer));
            area += int64_t{t.rect.width()} * t.rect.height();
        }
        painter.end();
        tiles += read.frames[k].tiles.size();
        EXPECT_EQ(canvas, QuantizeTo565(pictures[k]));
        if (k > 0) {
            // The changed area must stay under half of the 15000-pixel picture, which is 7500;
            // frame 3's changes cover 45 × 90 + 5 × 5 = 4075 pixels.
            EXPECT_LT(area, 150 * 100 / 2);
        }
    }
    EXPECT_TRUE(read.frames[2].tiles.empty());
    // The writer's tile counter must equal the tiles read back across all frames.
    EXPECT_EQ(writer.TilesWritten(), tiles);
}

TEST(RecordingWriter, ExplicitTilesAreWrittenInOrderAndPainted) {
    RecordingWriter writer(BasicOptions());
    writer.AddFrame(test::FlatPicture(96, 64, qRgb(0, 0, 0)), {});
    const QRect a(10, 10, 20, 20), b(20, 20, 30, 30);
    // Two tiles share rectangle a and a third overlaps it, and later tiles win: (12, 12), inside a
    // only, ends up blue, and (25, 25), inside both, ends up green.
    writer.AddFrameTiles({}, {{a, test::FlatPicture(20, 20, qRgb(255, 0, 0))},
                              {a, test::FlatPicture(20, 20, qRgb(0, 0, 255))},
                              {b, test::FlatPicture(30, 30, qRgb(0, 255, 0))}});
    EXPECT_EQ(writer.CurrentPicture().pixel(12, 12), qRgb(0, 0, 255));
    EXPECT_EQ(writer.CurrentPicture().pixel(25, 25), qRgb(0, 255, 0));
    // A tile picture whose size differs from its rectangle is refused.
    EXPECT_THROW(writer.AddFrameTiles({}, {{a, test::FlatPicture(5, 5, 0)}}),
                 std::invalid_argument);

    const ReadRecording read = ReadBack(writer);
    ASSERT_EQ(read.frames.size(), 2u);
    const auto& tiles = read.frames[1].tiles;
    // All three tiles are written in the given order, including the one that is fully covered.
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].rect, a);
    EXPECT_EQ(tiles[1].rect, a);
    EXPECT_EQ(tiles[2].rect, b);
    // Blue 255 becomes 248 after 565 quantisation: 255 >> 3 = 31, and 31 << 3 = 248.
    EXPECT_EQ(Decode(tiles[1], writer).pixel(0, 0), qRgb(0, 0, 248));
}

TEST(RecordingWriter, SettingsBlockCarriesCodingKindAndClickList) {
    struct Case {
        PictureCoding coding;
        int32_t kind;
        std::vector<ClickMark> clicks;
    };
    // JPEG must give kind 0, Short3 kind 3 and Extended20 kind 1.
    const Case cases[] = {
        {PictureCoding::Jpeg, 0, {{1, 10, 20, "3"}, {2, -5, 6, "1"}}},
        {PictureCoding::Short3, 3, {}},
        {PictureCoding::Extended20, 1, {{0, 1, 2, "2"}}},
    };
    for (const Case& c : cases) {
        RecordingOptions o = BasicOptions();
        o.picture.coding = c.coding;
        o.clicks = c.clicks;
        o.settings.Set(PlayerSettings::kClickListPresent, 1);  // the writer decides
        o.settings.Set(PlayerSettings::kBackgroundColor, 0x00ABCDEF);
        o.settings.SetTitle("A title");
        RecordingWriter writer(o);
        for (int k = 0; k < 3; ++k) writer.AddFrame(Frame(k), {});
        const ReadRecording read = ReadBack(writer);
        const PlayerSettings& s = read.tail.settings;
        EXPECT_EQ(s.Get(PlayerSettings::kPictureCodingKind), c.kind);
        // The writer sets the click-list flag from the clicks themselves, replacing the 1 given:
        // it must be 0 for an empty list.
        EXPECT_EQ(s.Get(PlayerSettings::kClickListPresent), c.clicks.empty() ? 0 : 1);
        EXPECT_EQ(s.Get(PlayerSettings::kBackgroundColor), 0x00ABCDEF);
        EXPECT_EQ(s.Title(), "A title");
        const TextLines clickLines = SplitLines(read.text.clickList);
        // Each click takes 8 lines of the click list text, of which the first four are checked:
        // frame, x, y and kind.
        ASSERT_EQ(clickLines.size(), 8 * c.clicks.size());
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            const auto* line = &clickLines[8 * i];
            EXPECT_EQ(line[0], std::to_string(c.clicks[i].frame));
            EXPECT_EQ(line[1], std::to_string(c.clicks[i].x));
            EXPECT_EQ(line[2], std::to_string(c.clicks[i].y));
            EXPECT_EQ(line[3], c.clicks[i].kind);
        }
    }
}

}  // namespace
}  // namespace recplay
