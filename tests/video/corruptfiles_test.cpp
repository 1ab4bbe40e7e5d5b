// Damaged and hostile player files: every field of every structure made wrong and the file
// cut at many points. Each gives its clear error or, inside the frame records, a message
// and an undrawn tile; nothing crashes or reads outside the file (the sanitizer build runs
// this too).

#include <gtest/gtest.h>

#include "tests/video/fixtures.h"
#include "video/decodermessages.h"
#include "video/framereader.h"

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

// What happened when a file was opened and every recording decoded, replayed and played.
struct Outcome {
    std::string error;  // the first structural error, or empty
    std::vector<std::string> messages;
    int framesRead = 0;
};

Outcome TryEverything(const std::vector<uint8_t>& bytes) {
    Outcome out;
    testing::MessageLog log;
    MemoryStream stream{std::span<const uint8_t>(bytes)};
    auto layout = LocateRecordings(stream);
    if (!layout) {
        out.error = layout.error();
        return out;
    }
    for (const CatalogEntry& entry : layout->catalog) {
        auto opened = OpenRecording(stream, entry, MakeProtection(*layout, ""));
        if (!opened) {
            out.error = opened.error();
            break;
        }
        RecordingState& s = opened->state;
        FrameDecoder decoder(s);
        if (DecodeFirstFrame(decoder)) {
            ++out.framesRead;
            for (int k = 1; k < s.FrameCount() && ReadFrame(decoder, k); ++k) ++out.framesRead;
        }
        for (int t : {s.FrameCount() - 2, s.FrameCount() / 2, 3, 0, -1}) {
            if (t + 1 >= s.FrameCount()) continue;
            decoder.ReplayToFrame(t);
            ReadCursorAhead(s);
            ReadFrame(decoder, t + 1);
        }
    }
    out.messages = log.texts;
    return out;
}

void Patch32(std::vector<uint8_t>& bytes, int64_t at, int32_t value) { StoreInt32(&bytes.at(size_t(at)), value); }

TEST(CorruptFiles, TheUndamagedFilesDecodeWithoutComplaint) {
    for (const auto& file : {SingleFile(), SingleFile(PictureCoding::Jpeg), CatalogFile()}) {
        const Outcome o = TryEverything(file);
        EXPECT_EQ(o.error, "");
        EXPECT_TRUE(o.messages.empty()) << o.messages.front();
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
    struct Case {
        int64_t at;
        int32_t value;
        const char* error;
    };
    const std::vector<Case> cases = {
        {size - 44 + 32, 0x58585858, "no recording found"},     // signature
        {size - 44 + 28, -1, "origin offset"},
        {size - 44 + 28, int32_t(size), "origin offset"},
        {size - 228, -1, "key-frame index"},
        {size - 228, 0x7FFFFFFF, "key-frame index"},
        {size - 228 - l1, 0x78787878, "key-frame index"},     // not a number
        {size - 224 + 80, 9, "picture coding kind"},
        {l2At, -1, "click list"},
        {l2At, 0x7FFFFFFF, "click list"},
        {start, 0x7FFFFFFF, "audio locator"},
        {start, int32_t(0x80000000), "audio locator"},
        {start, int32_t(start + 2), "audio locator"},         // frame stream inside the locator
        {frames + 4, 0, "frame size"},
        {frames + 4, 20000, "frame size"},
        {frames + 8, -1, "frame size"},
        {frames + 12, 0, "frame count"},
        {frames + 12, 1000000000, "frame count"},
        {frames + 20, 0, "frame interval"},
        {frames + 20, 60001, "frame interval"},
    };
    for (const Case& c : cases) {
        auto bytes = base;
        Patch32(bytes, c.at, c.value);
        const Outcome o = TryEverything(bytes);
        EXPECT_NE(o.error.find(c.error), std::string::npos)
            << "patch at " << c.at << " = " << c.value << " gave \"" << o.error << "\", wanted " << c.error;
    }
}

TEST(CorruptFiles, EveryBadFieldOfTheCatalogNamesItsStructure) {
    const auto base = CatalogFile();
    const int64_t size = int64_t(base.size());
    const int64_t entries = size - 68 - 2 * 80;
    struct Case {
        int64_t at;
        int32_t value;
        const char* error;
    };
    const std::vector<Case> cases = {
        {size - 68 + 12, 0, "catalog trailer"},
        {size - 68 + 12, 51, "catalog trailer"},
        {size - 68 + 12, 40, "catalog"},  // entries would begin before the file
        {entries + 52, -5, "catalog entry 0"},
        {entries + 80 + 56, int32_t(size), "catalog entry 1"},
        {entries + 80 + 52, LoadInt32(&base[size_t(entries + 80 + 56)]) - 10, "catalog entry 1"},
    };
    for (const Case& c : cases) {
        auto bytes = base;
        Patch32(bytes, c.at, c.value);
        const Outcome o = TryEverything(bytes);
        EXPECT_NE(o.error.find(c.error), std::string::npos) << "patch at " << c.at << " gave \"" << o.error << "\"";
    }
}

TEST(CorruptFiles, ACutFileIsRefused) {
    for (const auto& base : {SingleFile(), CatalogFile()}) {
        for (size_t cut = 0; cut < base.size(); cut += 1 + base.size() / 97) {
            const std::vector<uint8_t> bytes(base.begin(), base.begin() + int64_t(cut));
            EXPECT_NE(TryEverything(bytes).error, "") << "cut at " << cut;
        }
        for (size_t less = 1; less < 300; less += 7) {
            const std::vector<uint8_t> bytes(base.begin(), base.end() - int64_t(less));
            EXPECT_NE(TryEverything(bytes).error, "") << "cut " << less << " before the end";
        }
    }
}

// Where frame 1's record begins in the base file: after frame 0, less the cursor x and y
// that were read ahead.
int64_t FrameOneRecord(const std::vector<uint8_t>& file) {
    auto f = testing::Open(file);
    EXPECT_TRUE(DecodeFirstFrame(*f->decoder));
    return f->stream->Position() - 8;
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
        const char* message;
    };
    const std::vector<Case> cases = {
        {rect + 8, 10000, messages::kTileOutsideFrame},
        {rect, -3, messages::kTileOutsideFrame},
        {rect + 8, LoadInt32(&base[size_t(rect)]), messages::kTileOutsideFrame},  // empty
        {rect + 8, right - 1, messages::kTileSizeMismatch},
        {picture + 8, 99, messages::kPictureUnreadable},  // bitmap kind
        {picture + 12, 2, messages::kExtendedTooLarge},   // capacity
        {picture + 16, 1000000000, messages::kPictureUnreadable},  // data size beyond the picture
        {picture + 20, -1, messages::kExtendedInflateFailed},      // raw size
        {picture + 20, 3, messages::kExtendedInflateFailed},       // raw size too small
        {picture + 24, 0x12345678, messages::kExtendedInflateFailed},  // zlib header
        {pictureSize, -5, messages::kFrameUnreadable},
        {pictureSize, 0x7FFFFFF0, messages::kFrameUnreadable},
    };
    // The undamaged pictures, to compare from the next key frame on.
    std::vector<QImage> expected;
    {
        auto f = testing::Open(base);
        for (int k = 0; k < kFrames; ++k) {
            ASSERT_TRUE(k == 0 ? DecodeFirstFrame(*f->decoder) : ReadFrame(*f->decoder, k));
            expected.push_back(f->State().frameBitmap.copy());
        }
    }
    for (const Case& c : cases) {
        auto bytes = base;
        Patch32(bytes, c.at, c.value);
        testing::MessageLog log;
        auto f = testing::Open(bytes);
        ASSERT_TRUE(f);
        ASSERT_TRUE(DecodeFirstFrame(*f->decoder));
        const bool frameRead = ReadFrame(*f->decoder, 1);
        EXPECT_TRUE(log.Saw(c.message)) << "patch at +" << c.at - record << ": "
                                        << (log.texts.empty() ? "no message" : log.texts.front());
        if (c.message == messages::kFrameUnreadable) {
            EXPECT_FALSE(frameRead);
            continue;
        }
        EXPECT_TRUE(frameRead);
        // The tile is left out; from the next key frame on the pictures are whole again,
        // both playing on and after a seek.
        for (int k = 2; k < kFrames; ++k) ASSERT_TRUE(ReadFrame(*f->decoder, k));
        EXPECT_TRUE(testing::SamePixels(f->State().frameBitmap, expected.back()));
        ASSERT_TRUE(f->decoder->ReplayToFrame(7));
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
            if (o.error.empty()) ++opened;
        }
        EXPECT_GT(opened, 100) << "most damage inside the frame records leaves the file playable";
    }
}

TEST(CorruptFiles, ABadCursorShapeKeepsTheCursorItHad) {
    auto bytes = SingleFile();
    const int64_t record0 = int64_t(ProgramImage().size()) + 4 + 1000 + 160;
    // Frame 0's shape: an icon file whose directory is made wrong.
    Patch32(bytes, record0 + 12, 0x7F7F7F7F);
    testing::MessageLog log;
    auto f = testing::Open(bytes);
    ASSERT_TRUE(DecodeFirstFrame(*f->decoder));
    EXPECT_TRUE(log.Saw(messages::kCursorUnreadable));
    EXPECT_TRUE(f->State().cursorIcon.isNull());
    for (int k = 1; k < kFrames; ++k) EXPECT_TRUE(ReadFrame(*f->decoder, k));
}

}  // namespace
}  // namespace recplay
