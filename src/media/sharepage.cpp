#include "media/sharepage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "media/pageimages.h"
#include "media/pagetext.h"
#include "media/tileatlas.h"
#include "video/coverage.h"
#include "writer/jpegencoder.h"

namespace recplay {

namespace {

// The block is written in segments of this many bytes; the page decodes a segment the first
// time it needs one of its bytes.
constexpr int64_t kSegmentBytes = int64_t{1} << 20;

// Small lossless tiles share pictures of at most a quarter of a seek's budget of pixels (at
// least kLeastAtlasPixels), at most this wide: a seek that needs one tile of a shared picture
// decodes all of it.
constexpr int64_t kLeastAtlasPixels = 64 * 1024;
constexpr int kAtlasWidth = 2048;

// What a seek may decode, counted in lossless WebP pixels (the costliest for a browser; a JPEG
// pixel costs about a third of one): each picture counts its pixels and kDecodeStartPixels
// more for starting its decode. A key frame is added where a seek to the frame would count
// more than twice the frame's pixels (the key frame itself costs one frame), and at least
// kLeastSeekBudget. A 1920 × 1080 frame of lossless WebP takes about 75 ms of a core to decode.
constexpr int64_t kDecodeStartPixels = 16 * 1024;
constexpr int64_t kLeastSeekBudget = int64_t{1} << 20;
constexpr int64_t kJpegPixelsPerPixel = 3;

// Key frames of at least this many pixels are cut into strips of about this many pixels (at
// most kMostStrips), which a browser decodes side by side on several cores.
constexpr int64_t kStripPixels = int64_t{512} * 1024;
constexpr int kMostStrips = 4;

// Key frames the writer adds to a JPEG recording are JPEG files of this quality.
constexpr int kAddedKeyFrameQuality = 92;

constexpr std::string_view kTitlePlace = "{{TITLE}}";
constexpr std::string_view kDataPlace = "{{DATA}}";
constexpr std::string_view kInfoPlace = "{{INFO}}";

struct ImageEntry {
    uint32_t offset = 0;
    uint32_t length = 0;
    PageImageKind kind = PageImageKind::Webp;
};

// A tile of the page: its picture, where it lies in that picture, and where it goes.
struct TileEntry {
    uint32_t image = 0;
    uint16_t sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
};

// A tile since the last key frame, for the cost of a seek: its rectangle and the shared
// picture it lies in (its number since the key frame), or −1 for a picture of its own.
struct GroupTile {
    QRect rect;
    int32_t atlas = -1;
};

// A UTF-8 text as a JSON string that cannot end a script element.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string HtmlText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

template <typename T>
std::string JsonArray(const std::vector<T>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(values[i]);
    }
    return out + "]";
}

int64_t Area(const QRect& r) {
    return int64_t{r.width()} * r.height();
}

}  // namespace

struct SharePageWriter::State {
    std::ostream& out;
    SharePageSetup setup;
    std::string_view betweenDataAndInfo, afterInfo;

    // The binary block: the segment being filled, and where each written segment's text
    // begins (in characters, as the page's script counts them).
    std::vector<uint8_t> segment;
    int64_t blockBytes = 0;
    int64_t characters = 0;
    std::vector<int64_t> segmentStarts;
    std::string text;

    // The tables.
    std::vector<uint32_t> frameTiles;  // the first tile of each frame
    std::vector<int32_t> cursorX, cursorY, cursorShape;
    std::vector<TileEntry> tiles;
    std::vector<ImageEntry> images;
    std::vector<int32_t> keyFrames;
    std::vector<QImage> shapes;
    std::vector<int32_t> shapeImages;
    int32_t overlayImage = -1;
    QPoint overlayAt;
    std::vector<PageClick> clicks;
    std::vector<IdleStretch> idle;
    int64_t soundOffset = -1, soundLength = 0;
    std::string soundType;

    // Since the last key frame: the shared picture being filled and its tiles' entries, the
    // tiles and the pixels of each shared picture.
    TileAtlas atlas{kAtlasWidth};
    std::vector<size_t> atlasEntries;
    int32_t pendingAtlas = -1;  // the number of the shared picture being filled
    std::vector<GroupTile> group;
    std::vector<int64_t> groupAtlasPixels;
    CoverageGrid coverage;

    State(std::ostream& o, SharePageSetup s) : out(o), setup(std::move(s)) {}

    int64_t FramePixels() const { return int64_t{setup.width} * setup.height; }
    int64_t Budget() const { return std::max(kLeastSeekBudget, 2 * FramePixels()); }
    int64_t AtlasPixels() const { return std::max(kLeastAtlasPixels, Budget() / 4); }
    // The cost of decoding pixels of the recording's own kind of picture.
    int64_t PixelCost(int64_t pixels) const { return setup.jpeg ? pixels / kJpegPixelsPerPixel : pixels; }
    int Strips() const {
        return static_cast<int>(std::clamp<int64_t>((FramePixels() + kStripPixels - 1) / kStripPixels, 1,
                                                    std::min<int64_t>(kMostStrips, setup.height)));
    }

    void FlushSegment() {
        if (segment.empty()) return;
        text.clear();
        AppendPageText(segment, text);
        segmentStarts.push_back(characters);
        for (const char c : text)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        segment.clear();
    }

    // Appends bytes to the block at a multiple of align; their offset.
    uint32_t Append(std::span<const uint8_t> bytes, int align = 1) {
        while (blockBytes % align) AppendBytes(std::span<const uint8_t>(), 1);
        const int64_t offset = blockBytes;
        AppendBytes(bytes, 0);
        return static_cast<uint32_t>(offset);
    }
    // Appends bytes and zero bytes of padding.
    void AppendBytes(std::span<const uint8_t> bytes, int64_t zeros) {
        if (blockBytes + int64_t(bytes.size()) + zeros > setup.maxBlockBytes)
            throw SharePageError("the page would hold more than " +
                                 std::to_string(setup.maxBlockBytes >> 20) +
                                 " MiB: export a shorter part with --from and --to");
        size_t done = 0;
        while (done < bytes.size() || zeros > 0) {
            const size_t room = size_t(kSegmentBytes) - segment.size();
            if (done < bytes.size()) {
                const size_t n = std::min(room, bytes.size() - done);
                segment.insert(segment.end(), bytes.begin() + long(done), bytes.begin() + long(done + n));
                done += n;
                blockBytes += int64_t(n);
            } else {
                const size_t n = std::min<size_t>(room, size_t(zeros));
                segment.insert(segment.end(), n, 0);
                zeros -= int64_t(n);
                blockBytes += int64_t(n);
            }
            if (segment.size() == size_t(kSegmentBytes)) FlushSegment();
        }
    }
    template <typename T>
    uint32_t AppendTable(const std::vector<T>& values) {
        return Append({reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(T)}, 4);
    }

    uint32_t AddImage(const PageImage& image) {
        ImageEntry e;
        e.offset = Append(image.bytes);
        e.length = static_cast<uint32_t>(image.bytes.size());
        e.kind = image.kind;
        images.push_back(e);
        return static_cast<uint32_t>(images.size() - 1);
    }
    uint32_t AddImage(const QImage& picture) { return AddImage(EncodeLosslessImage(picture)); }

    void PushFrame(const PageCursor& cursor, size_t firstTile) {
        if (frameTiles.size() >= size_t(INT32_MAX) - 1) throw SharePageError("too many frames");
        frameTiles.push_back(static_cast<uint32_t>(firstTile));
        cursorX.push_back(cursor.x);
        cursorY.push_back(cursor.y);
        cursorShape.push_back(cursor.shape);
    }

    // Codes the shared picture being filled and notes where its tiles lie in it.
    void FlushAtlas() {
        if (atlas.Count() == 0) return;
        std::vector<QPoint> places;
        const QImage picture = atlas.Pack(places);
        if (picture.width() > UINT16_MAX || picture.height() > UINT16_MAX)
            throw SharePageError("a shared picture of tiles grew too large");
        const uint32_t image = AddImage(picture);
        for (size_t i = 0; i < atlasEntries.size(); ++i) {
            TileEntry& t = tiles[atlasEntries[i]];
            t.image = image;
            t.sx = static_cast<uint16_t>(places[i].x());
            t.sy = static_cast<uint16_t>(places[i].y());
        }
        atlasEntries.clear();
    }

    // The shared picture a lossless tile of `area` pixels goes into, as a number since the key
    // frame; pixels holds each one's pixels and `open` whether the last one takes more.
    int32_t AtlasFor(int64_t area, std::vector<int64_t>& pixels, bool& open) const {
        const int64_t most = AtlasPixels();
        if (!open || area >= most || pixels.back() + area > most) {
            pixels.push_back(0);
            open = area < most;
        }
        pixels.back() += area;
        return static_cast<int32_t>(pixels.size() - 1);
    }

    // What a seek to the frame after the group and `added` decodes: every picture one of
    // whose tiles no later tile paints over, the key frame's too.
    int64_t SeekCost(const std::vector<GroupTile>& added, const std::vector<int64_t>& atlasPixels) {
        coverage.Reset(setup.width, setup.height);
        std::vector<uint8_t> needed(atlasPixels.size(), 0);
        int64_t cost = 0;
        const auto visit = [&](const GroupTile& t) {
            if (coverage.Covers(t.rect)) return;
            coverage.Add(t.rect);
            if (t.atlas < 0) {
                cost += PixelCost(Area(t.rect)) + kDecodeStartPixels;
            } else {
                needed[size_t(t.atlas)] = 1;
            }
        };
        for (size_t i = added.size(); i-- > 0 && !coverage.Full();) visit(added[i]);
        for (size_t i = group.size(); i-- > 0 && !coverage.Full();) visit(group[i]);
        for (size_t a = 0; a < needed.size(); ++a)
            if (needed[a]) cost += atlasPixels[a] + kDecodeStartPixels;
        if (!coverage.Full()) cost += PixelCost(FramePixels()) + Strips() * kDecodeStartPixels;
        return cost;
    }

    // Drops the group's tiles that later ones paint over whole: no later seek decodes them,
    // and a long run of small changes in one place keeps the group (and SeekCost) short.
    void DropPaintedOver() {
        coverage.Reset(setup.width, setup.height);
        std::vector<GroupTile> kept;
        for (size_t i = group.size(); i-- > 0;) {
            if (coverage.Covers(group[i].rect)) continue;
            coverage.Add(group[i].rect);
            kept.push_back(group[i]);
        }
        group.assign(kept.rbegin(), kept.rend());
    }

    void StartKeyFrame() {
        FlushAtlas();
        pendingAtlas = -1;
        group.clear();
        groupAtlasPixels.clear();
        keyFrames.push_back(static_cast<int32_t>(frameTiles.size()));
    }

    void AddWholeTile(uint32_t image) { AddStrip(image, 0, setup.height); }
    void AddStrip(uint32_t image, int top, int height) {
        TileEntry t;
        t.image = image;
        t.dy = static_cast<uint16_t>(top);
        t.w = static_cast<uint16_t>(setup.width);
        t.h = static_cast<uint16_t>(height);
        tiles.push_back(t);
    }
};

SharePageWriter::SharePageWriter(std::ostream& out, std::string_view pageTemplate,
                                 SharePageSetup setup)
    : s_(std::make_unique<State>(out, std::move(setup))) {
    const size_t title = pageTemplate.find(kTitlePlace);
    const size_t data = pageTemplate.find(kDataPlace);
    const size_t info = pageTemplate.find(kInfoPlace);
    if (title == std::string_view::npos || data == std::string_view::npos ||
        info == std::string_view::npos || !(title < data && data < info))
        throw SharePageError("the page template built into recpack is damaged");
    const SharePageSetup& s = s_->setup;
    if (s.width < 1 || s.height < 1 || s.width > UINT16_MAX || s.height > UINT16_MAX ||
        s.frameInterval < 1)
        throw SharePageError("the recording's frame size or interval cannot go into a page");
    // The byte order mark makes browsers read the page as UTF-8 whatever a web server says.
    out << "\xEF\xBB\xBF" << pageTemplate.substr(0, title) << HtmlText(s.title)
        << pageTemplate.substr(title + kTitlePlace.size(), data - title - kTitlePlace.size());
    s_->betweenDataAndInfo =
        pageTemplate.substr(data + kDataPlace.size(), info - data - kDataPlace.size());
    s_->afterInfo = pageTemplate.substr(info + kInfoPlace.size());
}

SharePageWriter::~SharePageWriter() = default;

int32_t SharePageWriter::CursorShape(const QImage& shape) {
    if (shape.isNull()) return -1;
    const QImage pixels = shape.convertToFormat(QImage::Format_ARGB32);
    for (size_t i = 0; i < s_->shapes.size(); ++i)
        if (s_->shapes[i] == pixels) return static_cast<int32_t>(i);
    s_->shapeImages.push_back(static_cast<int32_t>(s_->AddImage(pixels)));
    s_->shapes.push_back(pixels);
    return static_cast<int32_t>(s_->shapes.size() - 1);
}

bool SharePageWriter::KeyFrameDue(const std::vector<QRect>& rects) {
    State& s = *s_;
    std::vector<int64_t> atlasPixels = s.groupAtlasPixels;
    bool open = s.atlas.Count() > 0;
    std::vector<GroupTile> added;
    for (const QRect& r : rects)
        added.push_back({r, s.setup.jpeg ? -1 : s.AtlasFor(Area(r), atlasPixels, open)});
    return s.SeekCost(added, atlasPixels) > s.Budget();
}

void SharePageWriter::AddKeyFrame(const PageCursor& cursor, const QImage& picture) {
    State& s = *s_;
    if (picture.width() != s.setup.width || picture.height() != s.setup.height)
        throw SharePageError("a key frame of another size than the recording");
    s.StartKeyFrame();
    const size_t first = s.tiles.size();
    const int strips = s.Strips();
    for (int i = 0; i < strips; ++i) {
        const int top = s.setup.height * i / strips;
        const int height = s.setup.height * (i + 1) / strips - top;
        const QImage strip = strips == 1 ? picture : picture.copy(0, top, s.setup.width, height);
        s.AddStrip(s.setup.jpeg ? s.AddImage(PageImage{PageImageKind::Jpeg,
                                                       EncodeJpeg(strip, kAddedKeyFrameQuality)})
                                : s.AddImage(strip),
                   top, height);
    }
    s.PushFrame(cursor, first);
}

void SharePageWriter::AddKeyFrameJpeg(const PageCursor& cursor, std::vector<uint8_t> jpeg) {
    State& s = *s_;
    s.StartKeyFrame();
    const size_t first = s.tiles.size();
    s.AddWholeTile(s.AddImage(PageImage{PageImageKind::Jpeg, std::move(jpeg)}));
    s.PushFrame(cursor, first);
}

void SharePageWriter::AddFrame(const PageCursor& cursor, std::vector<PageTile> frameTiles) {
    State& s = *s_;
    if (s.frameTiles.empty()) throw SharePageError("the first frame of a page must be a key frame");
    // A tile that later tiles of the frame paint over completely never shows.
    const QRect whole(0, 0, s.setup.width, s.setup.height);
    s.coverage.Reset(s.setup.width, s.setup.height);
    std::vector<uint8_t> keep(frameTiles.size(), 0);
    for (size_t i = frameTiles.size(); i-- > 0;) {
        const QRect& r = frameTiles[i].rect;
        if (r.isEmpty() || !whole.contains(r) || s.coverage.Covers(r)) continue;
        s.coverage.Add(r);
        keep[i] = 1;
    }
    const size_t first = s.tiles.size();
    bool open = s.atlas.Count() > 0;
    for (size_t i = 0; i < frameTiles.size(); ++i) {
        if (!keep[i]) continue;
        PageTile& tile = frameTiles[i];
        TileEntry t;
        t.dx = static_cast<uint16_t>(tile.rect.x());
        t.dy = static_cast<uint16_t>(tile.rect.y());
        t.w = static_cast<uint16_t>(tile.rect.width());
        t.h = static_cast<uint16_t>(tile.rect.height());
        if (!tile.jpeg.empty()) {
            t.image = s.AddImage(PageImage{PageImageKind::Jpeg, std::move(tile.jpeg)});
            s.tiles.push_back(t);
            s.group.push_back({tile.rect, -1});
            continue;
        }
        if (tile.picture.size() != tile.rect.size())
            throw SharePageError("a tile's picture is not of its rectangle's size");
        const int32_t atlas = s.AtlasFor(Area(tile.rect), s.groupAtlasPixels, open);
        if (atlas != s.pendingAtlas) {
            s.FlushAtlas();  // a new shared picture: the one being filled is complete
            s.pendingAtlas = atlas;
        }
        s.atlasEntries.push_back(s.tiles.size());
        s.tiles.push_back(t);
        s.atlas.Add(std::move(tile.picture));
        s.group.push_back({tile.rect, atlas});
        // A tile too large to share stands alone.
        if (!open) s.FlushAtlas();
    }
    s.DropPaintedOver();
    s.PushFrame(cursor, first);
}

void SharePageWriter::SetOverlay(const QImage& pixels, QPoint at) {
    if (pixels.isNull()) return;
    s_->overlayImage = static_cast<int32_t>(s_->AddImage(pixels.convertToFormat(QImage::Format_ARGB32)));
    s_->overlayAt = at;
}

void SharePageWriter::SetClicks(std::vector<PageClick> clicks) {
    s_->clicks = std::move(clicks);
}

void SharePageWriter::SetIdleStretches(std::vector<IdleStretch> stretches) {
    s_->idle = std::move(stretches);
}

void SharePageWriter::SetSound(std::vector<uint8_t> file, std::string type) {
    s_->soundOffset = s_->Append(file);
    s_->soundLength = int64_t(file.size());
    s_->soundType = std::move(type);
}

int32_t SharePageWriter::FrameCount() const {
    return static_cast<int32_t>(s_->frameTiles.size());
}

int64_t SharePageWriter::KeyFrameCount() const {
    return static_cast<int64_t>(s_->keyFrames.size());
}

void SharePageWriter::Finish() {
    State& s = *s_;
    if (s.frameTiles.empty()) throw SharePageError("a page needs at least one frame");
    s.FlushAtlas();

    std::vector<uint32_t> frameTiles = s.frameTiles;
    frameTiles.push_back(static_cast<uint32_t>(s.tiles.size()));
    std::vector<uint32_t> tileImage, imageOffset, imageLength;
    std::vector<uint16_t> tileRects;
    std::vector<uint8_t> imageKind;
    for (const TileEntry& t : s.tiles) {
        tileImage.push_back(t.image);
        tileRects.insert(tileRects.end(), {t.sx, t.sy, t.dx, t.dy, t.w, t.h});
    }
    for (const ImageEntry& e : s.images) {
        imageOffset.push_back(e.offset);
        imageLength.push_back(e.length);
        imageKind.push_back(static_cast<uint8_t>(e.kind));
    }
    std::string tables = "{";
    const auto table = [&](const char* name, uint32_t offset) {
        if (tables.size() > 1) tables += ',';
        tables += std::string("\"") + name + "\":" + std::to_string(offset);
    };
    table("frameTiles", s.AppendTable(frameTiles));
    table("cursorX", s.AppendTable(s.cursorX));
    table("cursorY", s.AppendTable(s.cursorY));
    table("cursorShape", s.AppendTable(s.cursorShape));
    table("tileImage", s.AppendTable(tileImage));
    table("tileRects", s.AppendTable(tileRects));
    table("imageOffset", s.AppendTable(imageOffset));
    table("imageLength", s.AppendTable(imageLength));
    table("imageKind", s.AppendTable(imageKind));
    tables += "}";
    s.FlushSegment();

    const SharePageSetup& u = s.setup;
    char background[8];
    std::snprintf(background, sizeof background, "#%06x", u.background & 0xFFFFFF);
    std::string clicks = "[";
    for (size_t i = 0; i < s.clicks.size(); ++i) {
        const PageClick& c = s.clicks[i];
        clicks += (i ? ",[" : "[") + std::to_string(c.frame) + "," + std::to_string(c.x) + "," +
                  std::to_string(c.y) + "," + std::to_string(c.kind) + "]";
    }
    clicks += "]";
    std::string idle = "[";
    for (size_t i = 0; i < s.idle.size(); ++i)
        idle += (i ? ",[" : "[") + std::to_string(s.idle[i].first) + "," +
                std::to_string(s.idle[i].end) + "]";
    idle += "]";
    const std::string overlay =
        s.overlayImage < 0 ? "null"
                           : "{\"image\":" + std::to_string(s.overlayImage) + ",\"x\":" +
                                 std::to_string(s.overlayAt.x()) + ",\"y\":" +
                                 std::to_string(s.overlayAt.y()) + "}";
    const std::string sound =
        s.soundOffset < 0 ? "null"
                          : "{\"offset\":" + std::to_string(s.soundOffset) + ",\"length\":" +
                                std::to_string(s.soundLength) + ",\"type\":" +
                                JsonString(s.soundType) + "}";
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    std::string info = "{\"version\":1,\"title\":" + JsonString(u.title) +
                       ",\"width\":" + std::to_string(u.width) +
                       ",\"height\":" + std::to_string(u.height) +
                       ",\"interval\":" + std::to_string(u.frameInterval) +
                       ",\"frames\":" + std::to_string(s.frameTiles.size()) +
                       ",\"tiles\":" + std::to_string(s.tiles.size()) +
                       ",\"images\":" + std::to_string(s.images.size()) +
                       ",\"background\":\"" + background + "\"" +
                       ",\"fit\":" + flag(u.fitToWindow) + ",\"repeat\":" + flag(u.repeat) +
                       ",\"clickMarks\":" + flag(u.clickMarks) + ",\"cursor\":" + flag(u.cursor) +
                       ",\"bytes\":" + std::to_string(s.blockBytes) +
                       ",\"segmentBytes\":" + std::to_string(kSegmentBytes) +
                       ",\"segments\":" + JsonArray(s.segmentStarts) +
                       ",\"characters\":" + std::to_string(s.characters) +
                       ",\"tables\":" + tables + ",\"keyFrames\":" + JsonArray(s.keyFrames) +
                       ",\"shapes\":" + JsonArray(s.shapeImages) + ",\"overlay\":" + overlay +
                       ",\"clicks\":" + clicks + ",\"idle\":" + idle + ",\"sound\":" + sound + "}";
    s.out << s.betweenDataAndInfo << info << s.afterInfo;
    s.out.flush();
}

}  // namespace recplay
