// The share page's parts: the text form of its binary block, the tile atlases, and the
// writer's key frames (added where seeks would decode too much) and size limit.

#include <gtest/gtest.h>

#include <QPainter>
#include <random>
#include <sstream>

#include "media/pagetext.h"
#include "media/sharepage.h"
#include "media/tileatlas.h"
#include "tests/media/pagereader.h"

namespace recplay {
namespace {

TEST(PageText, KeepsEveryByteInTextAnHtmlParserLeavesAlone) {
    std::mt19937 random(5);
    std::vector<std::vector<uint8_t>> inputs = {
        {},
        {0x00},                                      // an escaped group that ends the text
        {0x3C, 0x3C},                                // '<' spread over groups
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // escape after escape
        {0x1A, 0x0D, 0x0A, 0x3C, 0x2F, 0xFF},
    };
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    inputs.push_back(all);
    std::vector<uint8_t> noise(100000);
    for (auto& b : noise) b = uint8_t(random());
    inputs.push_back(noise);
    for (const auto& bytes : inputs) {
        std::string text;
        AppendPageText(bytes, text);
        EXPECT_LE(int64_t(text.size()), MaxPageTextBytes(int64_t(bytes.size())));
        // No NUL, CR or '<' (which a parser drops, turns into LF, or may end the element with).
        EXPECT_EQ(text.find_first_of(std::string("\0\r<", 3)), std::string::npos);
        const auto codes = test::CodePoints(text);
        ASSERT_TRUE(codes);
        const auto back = test::DecodePageText(*codes, 0, codes->size(), bytes.size());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, bytes);
    }
}

TEST(TileAtlas, PacksEveryTileApartWithItsPixels) {
    std::mt19937 random(11);
    TileAtlas atlas(300);
    std::vector<QImage> tiles;
    for (int i = 0; i < 60; ++i) {
        QImage t(1 + int(random() % 120), 1 + int(random() % 40), QImage::Format_RGB32);
        t.fill(QColor::fromRgb(random() | 0xFF000000u));
        t.setPixel(0, 0, qRgb(i, 255 - i, 7));  // its own corner
        tiles.push_back(t);
        atlas.Add(t);
    }
    tiles.push_back(QImage(400, 3, QImage::Format_RGB32));  // wider than the atlas asked for
    tiles.back().fill(Qt::white);
    atlas.Add(tiles.back());
    std::vector<QPoint> places;
    const QImage packed = atlas.Pack(places);
    ASSERT_EQ(places.size(), tiles.size());
    EXPECT_EQ(atlas.Count(), 0u);
    EXPECT_LE(packed.width(), 400);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const QRect r(places[i], tiles[i].size());
        ASSERT_TRUE(packed.rect().contains(r)) << i;
        EXPECT_EQ(packed.copy(r), tiles[i]) << i;
        for (size_t j = 0; j < i; ++j) EXPECT_FALSE(r.intersects(QRect(places[j], tiles[j].size()))) << i << " " << j;
    }
}

// The places of the page's template, as the built one holds them.
const std::string kTemplate =
    "<title>{{TITLE}}</title><script id=\"recording-data\">{{DATA}}</script>"
    "<script id=\"recording-info\">{{INFO}}</script>";

QImage Plain(int width, int height, int shade) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(QColor(shade % 256, 90, 160));
    return picture;
}

QImage Noise(int width, int height, uint32_t seed) {
    QImage picture(width, height, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.setPixel(x, y, random() | 0xFF000000u);
    return picture;
}

TEST(SharePageWriter, AddsKeyFramesWhereSeeksWouldDecodeTooMuch) {
    std::ostringstream out;
    SharePageSetup setup;
    setup.width = 640;
    setup.height = 480;
    SharePageWriter page(out, kTemplate, setup);
    page.AddKeyFrame({}, Plain(640, 480, 1));
    // Tiles that paint the same place over and over (far more pixels than a seek's budget): a
    // seek decodes only the last one.
    for (int f = 0; f < 100; ++f) {
        const QRect r(100, 100, 200, 200);
        ASSERT_FALSE(page.KeyFrameDue({r})) << f;
        page.AddFrame({}, {{r, Plain(200, 200, f), {}}});
    }
    // Tiles that each leave a strip of the one before showing: a seek decodes them all, until
    // a key frame is due.
    int frames = 0;
    const auto moved = [](int f) { return QRect(8 * f, 4 * f, 320, 320); };
    for (; frames < 30 && !page.KeyFrameDue({moved(frames)}); ++frames)
        page.AddFrame({}, {{moved(frames), Plain(320, 320, frames), {}}});
    EXPECT_GT(frames, 1);
    EXPECT_LT(frames, 30);
    page.AddKeyFrame({}, Plain(640, 480, 2));
    EXPECT_FALSE(page.KeyFrameDue({QRect(0, 0, 640, 16)}));
    EXPECT_EQ(page.KeyFrameCount(), 2);
    page.Finish();
    const auto read = test::ReadPage(out.str());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->info["frames"].toInteger(), 1 + 100 + frames + 1);
    EXPECT_EQ(read->info["keyFrames"].toArray().size(), 2);
}

TEST(SharePageWriter, RefusesAPageLargerThanItsLimit) {
    std::ostringstream out;
    SharePageSetup setup;
    setup.width = 200;
    setup.height = 200;
    setup.maxBlockBytes = 64 * 1024;
    SharePageWriter page(out, kTemplate, setup);
    try {
        page.AddKeyFrame({}, Noise(200, 200, 3));  // 160 KB of pixels that do not compress
        FAIL() << "the page grew past its limit";
    } catch (const SharePageError& e) {
        EXPECT_NE(std::string(e.what()).find("--from"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace recplay
