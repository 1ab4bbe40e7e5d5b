/*
 * Builds a catalog player file from three recordings, each finished for a different origin offset,
 * and reads it back through LocateRecordings. It checks that the catalog places the recordings
 * back to back after the program and keeps each trailer's origin as written. It also checks that
 * titles are cut short and that each audio track and first tile stay readable with the shared key.
 * A second case checks that an empty catalog and one that is too long are refused.
 */
#include <gtest/gtest.h>

#include "picturereader.h"
#include "recordwalker.h"
#include "testpictures.h"
#include "writer/playerfilewriter.h"

namespace recplay {
namespace {

// One recording to write: its title, the origin passed to Finish, where its audio goes and the
// picture both of its frames show.
struct Planned {
    std::string title;
    int32_t origin;  // where the recording was first written
    AudioPlacement placement;
    QImage picture;
};

TEST(PlayerFileWriter, CatalogFileLocatesRecordingsWrittenAtOtherOrigins) {
    const std::vector<uint8_t> program(333, 'X');
    const int32_t key = 42;
    const std::vector<uint8_t> track = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    // The second title is 60 characters long and the catalog should keep only its first 51;
    // origins 0 and 5555 differ from where the recordings land, while 333 matches.
    const std::vector<Planned> planned = {
        {"First", 0, AudioPlacement::AfterFrames, test::NoisePicture(100, 80, 1)},
        {std::string(60, 'T'), 5555, AudioPlacement::BeforeFrames, test::NoisePicture(100, 80, 2)},
        {"Third", 333, AudioPlacement::None, test::MixedPicture(100, 80)},
    };
    std::vector<CatalogRecording> recordings;
    for (const Planned& p : planned) {
        RecordingOptions o;
        o.width = 100;
        o.height = 80;
        o.picture.coding = PictureCoding::Extended2;
        o.protection = ProtectionMode::KeyNumber;
        o.keyNumber = key;
        o.audioPlacement = p.placement;
        if (p.placement != AudioPlacement::None) o.audioTrack = track;
        RecordingWriter writer(o);
        writer.AddFrame(p.picture, {});
        writer.AddFrame(p.picture, {});
        // Finish receives the origin, and the trailer must still report it after the catalog
        // places the recording elsewhere.
        recordings.push_back({p.title, writer.Finish(p.origin)});
    }
    const std::vector<uint8_t> file = MakeCatalogPlayerFile(program, recordings, key, 0);

    MemoryStream stream(file);
    auto layout = LocateRecordings(stream);
    ASSERT_TRUE(layout.ok()) << layout.error();
    EXPECT_EQ(layout->catalogMode, 1);
    EXPECT_EQ(layout->protectionMode, ProtectionMode::KeyNumber);
    EXPECT_EQ(layout->protectionValue, key);
    ASSERT_EQ(layout->catalog.size(), planned.size());
    // The first recording starts right after the 333-byte program, and each later one starts where
    // the previous one ended.
    int32_t expectedStart = 333;
    Protection protection;
    protection.mode = ProtectionMode::KeyNumber;
    protection.keyNumber = key;
    for (size_t i = 0; i < planned.size(); ++i) {
        SCOPED_TRACE("recording " + std::to_string(i));
        const CatalogEntry& e = layout->catalog[i];
        EXPECT_EQ(e.title, planned[i].title.substr(0, 51));
        EXPECT_EQ(e.start, expectedStart);
        // Each entry spans exactly the bytes its writer produced.
        EXPECT_EQ(e.end - e.start, static_cast<int32_t>(recordings[i].bytes.size()));
        expectedStart = e.end;

        auto read = test::ReadRecordingAt(stream, e);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(read->tail.trailer.originOffset, planned[i].origin);
        EXPECT_EQ(read->frames.size(), 2u);
        if (planned[i].placement != AudioPlacement::None) {
            ASSERT_TRUE(read->audio.audioStart.has_value());
            // audioStart and audioLimit are offsets into the whole file.
            EXPECT_TRUE(std::equal(track.begin(), track.end(),
                                   file.begin() + *read->audio.audioStart,
                                   file.begin() + read->audio.audioLimit));
        }
        const auto& tile = read->frames[0].tiles[0];
        // Kind 2 is passed with the recording's key; the extended form's own header picks how the
        // tile is unpacked.
        const auto picture = test::ReadPicture(tile.data, 2, tile.rect.size(), protection);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(*picture, QuantizeTo565(planned[i].picture));
    }
}

TEST(PlayerFileWriter, CatalogHoldsOneToFiftyRecordings) {
    const std::vector<uint8_t> program(10, 0);
    // An empty list and a list of 51 default recordings must both throw.
    EXPECT_THROW(MakeCatalogPlayerFile(program, {}, 0, 0), std::invalid_argument);
    EXPECT_THROW(MakeCatalogPlayerFile(program, std::vector<CatalogRecording>(51), 0, 0),
                 std::invalid_argument);
}

}  // namespace
}  // namespace recplay
