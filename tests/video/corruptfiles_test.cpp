// Damaged and hostile player files: every field of every structure made wrong and the file
// cut at many points. Each gives an error that names its structure or, inside the frame
// records, a reported problem and an undrawn tile; nothing crashes or reads outside the
// file (the sanitizer build runs this too).

#include <gtest/gtest.h>

#include "tests/video/fixtures.h"
#include "video/bitmapfile.h"
#include "writer/wordrleencoder.h"

namespace recplay {
namespace {

using testing::ProgramImage;
using testing::TestPicture;

constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr int kFrames = 12;

RecordingOptions BaseOptions(PictureCoding coding) {
    RecordingOptions o;
    o.width = kWidth;
    o.height = kHeight;
    o.keyFrameInterval = 5;
    o.picture.coding = coding;
    o.clicks = {{2, 10, 10, "2"}, {7, 20, 5, "3"}};
    o.audioTrack.assign(1000, 0x55);
    o.audioPlacement = AudioPlacement::BeforeFrames;
    return o;
}

RecordingWriter WriteFrames(const RecordingOptions& o) {
    RecordingWriter writer(o);
    for (int k = 0; k < kFrames; ++k) {
        CursorSample c{k, k, {}};
        if (k == 0) {
            c.shape = QImage(6, 6, QImage::Format_ARGB32);
            c.shape.fill(Qt::white);
        }
        QImage picture = TestPicture(kWidth, kHeight, 1);
        QPainter(&picture).fillRect(k * 3, k * 2, 12, 9, QColor(k * 20, 200, 0));
        writer.AddFrame(picture, c);
    }
    return writer;
}

std::vector<uint8_t> SingleFile(PictureCoding coding = PictureCoding::Extended2) {
    return MakeSingleRecordingPlayerFile(ProgramImage(), WriteFrames(BaseOptions(coding)));
}

std::vector<uint8_t> CatalogFile() {
    const auto writer = WriteFrames(BaseOptions(PictureCoding::Extended2));
    return MakeCatalogPlayerFile(ProgramImage(), {{"one", writer.Finish(100)}, {"two", writer.Finish(9000)}}, 0, 0);
}

// What happened when a file was opened and every recording decoded, sought and played.
struct Outcome {
    bool failed = false;
    Error error;  // the first structural error
    std::vector<Error> problems;
    int framesRead = 0;
};

Outcome TryEverything(const std::vector<uint8_t>& bytes) {
    Outcome out;
    MemoryStream stream{std::span<const uint8_t>(bytes)};
    auto layout = LocateRecordings(stream);
    if (!layout) {
        out.failed = true;
        out.error = layout.error();
        return out;
    }
    auto note = [&](const Result<FrameReport>& r) {
        if (r) out.problems.insert(out.problems.end(), r->problems.begin(), r->problems.end());
        return r.ok();
    };
    for (const CatalogEntry& entry : layout->catalog) {
        auto opened = OpenRecording(stream, entry, MakeProtection(*layout, ""));
        if (!opened) {
            out.failed = true;
            out.error = opened.error();
            break;
        }
        RecordingState& s = opened->state;
        FrameSource source(stream, s);
        for (int k = 0; k < s.FrameCount() && note(source.Next()); ++k) ++out.framesRead;
        for (int t : {s.FrameCount() - 1, s.FrameCount() / 2, 4, 1, 0}) {
            if (t >= s.FrameCount()) continue;
            if (note(source.SeekTo(t))) note(source.Next());
        }
    }
    return out;
}

void Patch32(std::vector<uint8_t>& bytes, int64_t at, int32_t value) { StoreInt32(&bytes.at(size_t(at)), value); }

TEST(CorruptFiles, TheUndamagedFilesDecodeWithoutComplaint) {
    for (const auto& file : {SingleFile(), SingleFile(PictureCoding::Jpeg), CatalogFile()}) {
        const Outcome o = TryEverything(file);
        EXPECT_FALSE(o.failed) << o.error;
        EXPECT_TRUE(o.problems.empty()) << o.problems.front();
        EXPECT_GE(o.framesRead, kFrames);
    }
}

TEST(CorruptFiles, EveryBadFieldOfTheEndStructuresNamesItsStructure) {
    const auto base = SingleFile();
    const int64_t size = int64_t(base.size());
    const int64_t start = int64_t(ProgramImage().size());
    const int64_t frames = start + 4 + 1000;  // after the audio locator and the audio track
    // The key-frame index length and where the click list length stands before it.
    const int64_t l1 = LoadInt32(&base[size_t(size - 228)]);
    const int64_t l2At = size - 232 - l1;
    constexpr auto D = ErrorCategory::Damaged;
    constexpr auto U = ErrorCategory::Unsupported;
    struct Case {
        int64_t at;
        int32_t value;
        Structure structure;
        ErrorCategory category;
    };
    const std::vector<Case> cases = {
        {size - 44 + 32, 0x58585858, Structure::Signature, U},  // no recording found
        {size - 44 + 28, -1, Structure::RecordingTrailer, D},   // origin offset
        {size - 44 + 28, int32_t(size), Structure::RecordingTrailer, D},
        {size - 228, -1, Structure::KeyFrameIndex, D},
        {size - 228, 0x7FFFFFFF, Structure::KeyFrameIndex, D},
        {size - 228 - l1, 0x78787878, Structure::KeyFrameIndex, D},  // not a number
        {size - 224 + 80, 9, Structure::PlayerSettings, U},          // picture coding kind
        {l2At, -1, Structure::ClickList, D},
        {l2At, 0x7FFFFFFF, Structure::ClickList, D},
        {start, 0x7FFFFFFF, Structure::AudioLocator, D},
        {start, int32_t(0x80000000), Structure::AudioLocator, D},
        {start, int32_t(start + 2), Structure::AudioLocator, D},  // frame stream inside the locator
        {frames + 4, 0, Structure::FrameStreamHeader, D},         // frame size
        {frames + 4, 20000, Structure::FrameStreamHeader, U},
        {frames + 8, -1, Structure::FrameStreamHeader, D},
        {frames + 12, 0, Structure::FrameStreamHeader, D},  // frame count
        {frames + 12, 1000000000, Structure::FrameStreamHeader, D},
        {frames + 20, 0, Structure::FrameStreamHeader, D},  // frame interval
        {frames + 20, 60001, Structure::FrameStreamHeader, D},
    };
    for (const Case& c : cases) {
        auto bytes = base;
        Patch32(bytes, c.at, c.value);
        const Outcome o = TryEverything(bytes);
        ASSERT_TRUE(o.failed) << "patch at " << c.at << " = " << c.value;
        EXPECT_EQ(o.error.structure, c.structure) << "patch at " << c.at << " = " << c.value << " gave " << o.error;
        EXPECT_EQ(o.error.category, c.category) << "patch at " << c.at << " = " << c.value << " gave " << o.error;
    }
}

TEST(CorruptFiles, EveryBadFieldOfTheCatalogNamesItsStructure) {
    const auto base = CatalogFile();
    const int64_t size = int64_t(base.size());
    const int64_t entries = size - 68 - 2 * 80;
    struct Case {
        int64_t at;
        int32_t value;
        Structure structure;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {size - 68 + 12, 0, Structure::CatalogTrailer, "recording count"},
        {size - 68 + 12, 51, Structure::CatalogTrailer, "recording count"},
        {size - 68 + 12, 40, Structure::CatalogEntry, "entry 0"},  // the entries begin too early
        {entries + 52, -5, Structure::CatalogEntry, "entry 0"},
        {entries + 80 + 56, int32_t(size), Structure::CatalogEntry, "entry 1"},
        {entries + 80 + 52, LoadInt32(&base[size_t(entries + 80 + 56)]) - 10, Structure::CatalogEntry, "entry 1"},
    };
    for (const Case& c : cases) {
        auto bytes = base;
        Patch32(bytes, c.at, c.value);
        const Outcome o = TryEverything(bytes);
        ASSERT_TRUE(o.failed) << "patch at " << c.at;
        EXPECT_EQ(o.error.structure, c.structure) << "patch at " << c.at << " gave " << o.error;
        EXPECT_NE(o.error.detail.find(c.detail), std::string::npos) << "patch at " << c.at << " gave " << o.error;
    }
}

TEST(CorruptFiles, ACutFileIsRefused) {
    for (const auto& base : {SingleFile(), CatalogFile()}) {
        for (size_t cut = 0; cut < base.size(); cut += 1 + base.size() / 97) {
            const std::vector<uint8_t> bytes(base.begin(), base.begin() + int64_t(cut));
            EXPECT_TRUE(TryEverything(bytes).failed) << "cut at " << cut;
        }
        for (size_t less = 1; less < 300; less += 7) {
            const std::vector<uint8_t> bytes(base.begin(), base.end() - int64_t(less));
            EXPECT_TRUE(TryEverything(bytes).failed) << "cut " << less << " before the end";
        }
    }
}

// Where frame 1's record begins in the base file: the key frame 5 record's offset, less
// the records of frames 1 to 4, is not known; the frame records are walked instead.
int64_t FrameOneRecord(const std::vector<uint8_t>& file) {
    auto f = testing::Open(file);
    RecordLayout layout{f->State().frameStreamLimit, f->State().CursorRecorded(), kWidth, kHeight};
    FrameRecord frame0;
    EXPECT_TRUE(ReadFrameRecord(*f->stream, layout, f->State().frameStreamStart + 160, 0, frame0).ok());
    return frame0.end;
}

TEST(CorruptFiles, ABadTileIsLeftUndrawnWithItsMessageAndPlaybackGoesOn) {
    const auto base = SingleFile();
    const int64_t record = FrameOneRecord(base);
    // Frame 1's record: cursor x, y, shape size 0, tile marker, rectangle, picture size,
    // then the extended prefix (−1, −1, kind, capacity, data size), raw size, zlib stream.
    const int64_t rect = record + 16, pictureSize = record + 32, picture = record + 36;
    const int32_t right = LoadInt32(&base[size_t(rect + 8)]);
    struct Case {
        int64_t at;
        int32_t value;
        Structure structure;
    };
    const std::vector<Case> cases = {
        {rect + 8, 10000, Structure::TileRectangle},
        {rect, -3, Structure::TileRectangle},
        {rect + 8, LoadInt32(&base[size_t(rect)]), Structure::TileRectangle},  // empty
        {rect + 8, right - 1, Structure::PictureSize},
        {picture + 8, 99, Structure::PictureImage},          // bitmap kind
        {picture + 12, 2, Structure::ExtendedRunLength},     // capacity
        {picture + 16, 1000000000, Structure::PictureImage},  // data size beyond the picture
        {picture + 20, -1, Structure::ExtendedZlib},          // raw size
        {picture + 20, 3, Structure::ExtendedZlib},           // raw size too small
        {picture + 24, 0x12345678, Structure::ExtendedZlib},  // zlib header
        {pictureSize, -5, Structure::FrameRecord},
        {pictureSize, 0x7FFFFFF0, Structure::FrameRecord},
    };
    // The undamaged pictures, to compare from the next key frame on.
    std::vector<QImage> expected;
    {
        auto f = testing::Open(base);
        for (int k = 0; k < kFrames; ++k) {
            f->Next();
            expected.push_back(f->State().frameBitmap.copy());
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("patch at +" + std::to_string(c.at - record));
        auto bytes = base;
        Patch32(bytes, c.at, c.value);
        auto f = testing::Open(bytes);
        ASSERT_TRUE(f);
        f->Next();
        const auto frame1 = f->source->Next();
        if (c.structure == Structure::FrameRecord) {
            // The record itself cannot be read: the frame fails and the position stays.
            ASSERT_FALSE(frame1.ok());
            EXPECT_EQ(frame1.error().structure, Structure::FrameRecord);
            EXPECT_EQ(frame1.error().frame, 1);
            EXPECT_EQ(f->source->NextFrame(), 1);
            continue;
        }
        ASSERT_TRUE(frame1.ok()) << frame1.error();
        ASSERT_EQ(frame1->problems.size(), 1u);
        EXPECT_EQ(frame1->problems[0].structure, c.structure) << frame1->problems[0];
        EXPECT_EQ(frame1->problems[0].frame, 1);
        EXPECT_EQ(frame1->problems[0].tile, 0);
        EXPECT_EQ(frame1->tilesDrawn, 0);
        // The tile is left out; from the next key frame on the pictures are whole again,
        // both playing on and after a seek.
        for (int k = 2; k < kFrames; ++k) ASSERT_TRUE(f->source->Next().ok());
        EXPECT_TRUE(testing::SamePixels(f->State().frameBitmap, expected.back()));
        ASSERT_TRUE(f->source->SeekTo(8).ok());
        EXPECT_TRUE(testing::SamePixels(f->State().frameBitmap, expected[7]));
    }
}

TEST(CorruptFiles, RandomDamageInsideTheFrameRecordsNeverCrashes) {
    for (PictureCoding coding : {PictureCoding::Extended2, PictureCoding::Jpeg, PictureCoding::Short1,
                                 PictureCoding::Extended20}) {
        const auto base = SingleFile(coding);
        const int64_t from = int64_t(ProgramImage().size()) + 4 + 1000 + 160;
        const int64_t to = int64_t(base.size()) - 300;
        std::mt19937 rng(uint32_t(coding) + 1);
        int opened = 0;
        for (int round = 0; round < 150; ++round) {
            auto bytes = base;
            const int flips = 1 + int(rng() % 8);
            for (int i = 0; i < flips; ++i) bytes[size_t(from + int64_t(rng() % uint64_t(to - from)))] = uint8_t(rng());
            const Outcome o = TryEverything(bytes);
            if (!o.failed) ++opened;
        }
        EXPECT_GT(opened, 100) << "most damage inside the frame records leaves the file playable";
    }
}

TEST(CorruptFiles, ABadCursorShapeKeepsTheCursorItHad) {
    auto bytes = SingleFile();
    const int64_t record0 = int64_t(ProgramImage().size()) + 4 + 1000 + 160;
    // Frame 0's shape: an icon file whose directory is made wrong.
    Patch32(bytes, record0 + 12, 0x7F7F7F7F);
    auto f = testing::Open(bytes);
    const auto frame0 = f->source->Next();
    ASSERT_TRUE(frame0.ok()) << frame0.error();
    EXPECT_EQ(testing::StructuresOf(frame0->problems), std::vector<Structure>{Structure::CursorShape});
    EXPECT_TRUE(f->State().cursorIcon.isNull());
    for (int k = 1; k < kFrames; ++k) EXPECT_TRUE(f->source->Next().ok());
}

TEST(CorruptFiles, APictureWhoseHeaderDeclaresAHugeSizeCostsNothing) {
    // A thousand 70-byte bitmap files, each declaring 5700 × 5700 pixels inside a 1 × 1
    // tile, in one frame: each is refused from its header, none is decoded.
    RecordingOptions o = BaseOptions(PictureCoding::Short1);
    o.audioTrack.clear();
    o.audioPlacement = AudioPlacement::None;
    RecordingWriter writer(o);
    writer.AddFrame(TestPicture(kWidth, kHeight, 1), {});
    writer.AddFrame(TestPicture(kWidth, kHeight, 1), {});
    auto bytes = MakeSingleRecordingPlayerFile(ProgramImage(), writer);
    // Frame 1 has no tile; its record (cursor x, y, shape size, end marker) becomes a
    // thousand tiles whose pictures are short-form kind 1: one literal word run of a BMP.
    std::vector<uint8_t> bmp(70, 0);
    WriteBitmapHeaders(bmp.data(), 5700, 5700, 1, 0, 62, 8);
    bmp = EncodeWordRleBytes(bmp);
    const int64_t record1 = FrameOneRecord(bytes);
    ASSERT_EQ(LoadInt32(&bytes[size_t(record1 + 12)]), -1);  // frame 1 has no tile
    std::vector<uint8_t> tiles;
    for (int i = 0; i < 1000; ++i) {
        // Each tile has a pixel of its own, so that no later tile paints over it.
        const int32_t x = i % kWidth, y = i / kWidth;
        for (int32_t v : {1, x, y, x + 1, y + 1, int32_t(bmp.size())}) {
            tiles.resize(tiles.size() + 4);
            StoreInt32(&tiles[tiles.size() - 4], v);
        }
        tiles.insert(tiles.end(), bmp.begin(), bmp.end());
    }
    bytes.insert(bytes.begin() + record1 + 12, tiles.begin(), tiles.end());
    // The frame stream grew: the index offsets after it and the file's tail stay right
    // because only frame 1's record grew and no key frame follows it.
    auto f = testing::Open(bytes);
    ASSERT_TRUE(f);
    f->Next();
    const auto frame1 = f->source->Next();
    ASSERT_TRUE(frame1.ok()) << frame1.error();
    ASSERT_EQ(frame1->problems.size(), 1000u);
    for (const Error& e : frame1->problems) ASSERT_EQ(e.structure, Structure::PictureSize) << e;
}

}  // namespace
}  // namespace recplay
