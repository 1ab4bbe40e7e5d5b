// Protected recordings gathered into a catalog player file: the catalog trailer's key number
// or password hash restores the pictures of every recording, whatever offset each recording
// was first written at, and a picture of exactly 10240 bytes is read as stored.

#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "tests/video/fixtures.h"
#include "writer/audiotrackwriter.h"

namespace recplay {
namespace {

using testing::ExpectedPictureOf;
using testing::Open;
using testing::ProgramImage;
using testing::SamePixels;
using testing::TestPicture;

constexpr int kTileWidth = 128;
constexpr int kTileHeight = 96;
constexpr size_t kPlainLimit = format::kScrambleThreshold;

bool IsExtendedForm(PictureCoding coding) {
    return coding != PictureCoding::Jpeg && coding != PictureCoding::Short1 &&
           coding != PictureCoding::Short2 && coding != PictureCoding::Short3;
}

// The length the scrambling rule looks at: the extended form's 20-byte prefix does not count.
size_t CountedLength(const std::vector<uint8_t>& data, PictureCoding coding) {
    return IsExtendedForm(coding) ? data.size() - 20 : data.size();
}

// A flat tile whose first `noisy` pixels, in the order the rows are stored (bottom row first),
// are noise. With the run-length coded codings every further noisy word lengthens the
// picture data by two bytes.
QImage PartlyNoisyTile(int noisy) {
    QImage tile(kTileWidth, kTileHeight, QImage::Format_RGB32);
    tile.fill(QColor(51, 102, 153));
    std::mt19937 rng(77);
    for (int i = 0; i < noisy; ++i)
        tile.setPixel(i % kTileWidth, kTileHeight - 1 - i / kTileWidth,
                      0xFF000000u | (rng() & 0xFFFFFF));
    return tile;
}

// The partly noisy tile whose picture data is exactly `length` bytes in this coding, if any.
std::optional<QImage> TileOfLength(size_t length, const PictureOptions& coding) {
    auto measure = [&](int noisy) {
        return CountedLength(EncodePicture(PartlyNoisyTile(noisy), coding, {}), coding.coding);
    };
    int low = 0, high = kTileWidth * kTileHeight;
    if (measure(high) < length) return std::nullopt;
    while (low < high) {  // the fewest noisy pixels that reach the length
        const int mid = (low + high) / 2;
        if (measure(mid) < length) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    for (int noisy = low; noisy < low + 4; ++noisy)
        if (measure(noisy) == length) return PartlyNoisyTile(noisy);
    return std::nullopt;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    return {bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(from + count)};
}

// One recording of the catalog, first written as a single-recording file behind a program
// image of its own size.
struct Plan {
    int width;
    int height;
    PictureCoding coding;
    AudioPlacement audio;
    size_t programSize;
};

struct Written {
    std::vector<uint8_t> bytes;    // the recording, cut out of its single-recording file
    std::vector<QImage> expected;  // what every frame decodes to
    std::vector<uint8_t> audioTrack;
};

// Frames: 0 a whole noisy picture; 1 a tile of exactly 10240 bytes; 2 a tile of 10242 bytes
// and a small one; 3 a key frame; 4 a small change. All but the 10240-byte tile and the
// small tiles are longer than 10240 bytes.
Written WriteProtected(const Plan& plan, ProtectionMode mode, int32_t keyNumber,
                       const std::string& password, uint32_t seed) {
    RecordingOptions o;
    o.width = plan.width;
    o.height = plan.height;
    o.keyFrameInterval = 3;
    o.picture.coding = plan.coding;
    o.protection = mode;
    o.keyNumber = keyNumber;
    o.password = password;
    Written w;
    if (plan.audio != AudioPlacement::None) {
        std::vector<uint8_t> pcm(3000);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 13 + seed);
        w.audioTrack = WriteWaveTrack(WaveFormat::Pcm(1, 8000, 16), pcm);
        o.audioTrack = w.audioTrack;
        o.audioPlacement = plan.audio;
        o.audioKind = 1;
    }
    const std::string what = "coding " + std::to_string(int(plan.coding));
    const auto exact = TileOfLength(kPlainLimit, o.picture);
    const auto justOver = TileOfLength(kPlainLimit + 2, o.picture);
    EXPECT_TRUE(exact && justOver) << what << ": no tile of the wanted length";
    if (!exact || !justOver) return w;

    RecordingWriter writer(o);
    const Protection& protection = writer.PictureProtection();
    auto keep = [&] {
        w.expected.push_back(ExpectedPictureOf(writer.CurrentPicture(), o.picture));
    };
    const auto plain = [&](const QImage& picture) {
        return EncodePicture(picture, o.picture, protection) ==
               EncodePicture(picture, o.picture, {});
    };

    const QImage first = TestPicture(plan.width, plan.height, seed, true);
    EXPECT_GT(CountedLength(EncodePicture(first, o.picture, {}), plan.coding), kPlainLimit) << what;
    EXPECT_FALSE(plain(first)) << what;
    writer.AddFrame(first, {});
    keep();

    EXPECT_TRUE(plain(*exact)) << what << ": the 10240-byte picture was scrambled";
    writer.AddFrameTiles({}, {{QRect(QPoint(5, 7), exact->size()), *exact}});
    keep();

    EXPECT_FALSE(plain(*justOver)) << what << ": the 10242-byte picture was left plain";
    const QImage small = TestPicture(20, 12, seed + 1, true);
    writer.AddFrameTiles({},
                         {{QRect(QPoint(plan.width - kTileWidth - 3, plan.height - kTileHeight - 2),
                                 justOver->size()),
                           *justOver},
                          {QRect(QPoint(1, 1), small.size()), small}});
    keep();

    writer.AddFrame(TestPicture(plan.width, plan.height, seed + 2, true), {});
    keep();
    QImage changed = writer.CurrentPicture().copy();
    changed.setPixel(plan.width / 2, plan.height / 2, 0xFFFFFFFFu);
    writer.AddFrame(changed, {});
    keep();

    const auto single = MakeSingleRecordingPlayerFile(ProgramImage(plan.programSize), writer);
    w.bytes = Slice(single, plan.programSize, single.size() - plan.programSize);
    return w;
}

// Decodes every frame in order; the first frame that fails, leaves a picture out or
// differs from its expected picture, or -1.
int FirstWrongFrame(testing::OpenFile& f, const std::vector<QImage>& expected) {
    for (int k = 0; k < int(expected.size()); ++k) {
        const auto report = f.source->Next();
        if (!report.ok() || !report->problems.empty()) return k;
        if (!SamePixels(f.State().frameBitmap, expected[size_t(k)])) return k;
    }
    return -1;
}

TEST(CatalogProtection, TheCatalogKeyRestoresEveryRecordingCopiedIntoIt) {
    const std::vector<Plan> plans = {
        {200, 120, PictureCoding::Extended10, AudioPlacement::BeforeFrames, 3001},
        {180, 130, PictureCoding::Short1, AudioPlacement::None, 5003},
        {220, 110, PictureCoding::Extended1, AudioPlacement::AfterFrames, 6007},
    };
    const size_t catalogProgramSize = 7777;
    struct Case {
        const char* name;
        ProtectionMode mode;
        int32_t keyNumber;
        std::string password;
        int32_t wrongKeyNumber;     // of the catalog trailer
        std::string wrongPassword;  // differs past the first character, which the key never uses
    };
    for (const Case& c :
         {Case{"key number", ProtectionMode::KeyNumber, 4711, "", 4712, ""},
          Case{"password", ProtectionMode::Password, 0, "Secret pass", 0, "Secret pasS"}}) {
        SCOPED_TRACE(c.name);
        std::vector<CatalogRecording> recordings;
        std::vector<Written> written;
        for (size_t r = 0; r < plans.size(); ++r) {
            written.push_back(
                WriteProtected(plans[r], c.mode, c.keyNumber, c.password, uint32_t(10 * r + 1)));
            ASSERT_FALSE(written.back().bytes.empty());
            recordings.push_back({"recording " + std::to_string(r), written.back().bytes});
        }
        const int32_t hash =
            c.password.empty()
                ? 0
                : format::PasswordHash(
                      {reinterpret_cast<const uint8_t*>(c.password.data()), c.password.size()});
        const auto program = ProgramImage(catalogProgramSize);
        const auto file = MakeCatalogPlayerFile(program, recordings, c.keyNumber, hash);
        const auto wrongFile = MakeCatalogPlayerFile(program, recordings, c.wrongKeyNumber, hash);

        for (size_t r = 0; r < plans.size(); ++r) {
            SCOPED_TRACE("recording " + std::to_string(r));
            const Written& w = written[r];
            {
                auto f = Open(file, int(r), c.password);
                ASSERT_TRUE(f);
                const CatalogEntry& entry = f->layout.catalog.at(r);
                // It lies elsewhere than where it was first written.
                ASSERT_NE(size_t(entry.start), plans[r].programSize);
                EXPECT_EQ(f->opened->trailer.originOffset, int32_t(plans[r].programSize));
                ASSERT_EQ(f->State().FrameCount(), int(w.expected.size()));
                EXPECT_EQ(FirstWrongFrame(*f, w.expected), -1);

                // The locator, corrected with the origin offset, finds the whole audio track
                // (and, the track coming first, the frame stream right behind it).
                const AudioLocation& audio = f->opened->audio;
                EXPECT_EQ(audio.audioStart.has_value(), !w.audioTrack.empty());
                if (audio.audioStart) {
                    ASSERT_EQ(audio.audioLimit - *audio.audioStart, int64_t(w.audioTrack.size()));
                    EXPECT_EQ(Slice(f->bytes, size_t(*audio.audioStart), w.audioTrack.size()),
                              w.audioTrack);
                }
            }
            {
                // With the wrong key the scrambled regions stay scrambled.
                auto f = Open(wrongFile, int(r), c.wrongPassword);
                ASSERT_TRUE(f);
                EXPECT_NE(FirstWrongFrame(*f, w.expected), -1);
            }
        }
    }
}

}  // namespace
}  // namespace recplay
