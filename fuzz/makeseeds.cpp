// Writes the seed corpus of every fuzz target with the project's own writer: small player
// files of every picture coding (protected and not, single and catalog, with each audio
// track kind), pictures of every decoder, text blocks, frame records and audio tracks, each
// laid out as its target reads its input (see the comment at the top of each target).
//
//   fuzz_makeseeds DIR      writes DIR/TARGET/NAME for every target

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include "audio/audiotrack.h"
#include "capture/partialcompletion.h"
#include "capture/recordingjournal.h"
#include "container/playerfile.h"
#include "platform/stream.h"
#include "portable/runtimewriter.h"
#include "video/bitmapfile.h"
#include "video/recordingopen.h"
#include "writer/audiotrackwriter.h"
#include "writer/bitmapencoder.h"
#include "writer/byteappend.h"
#include "writer/cursorshapes.h"
#include "writer/demo.h"
#include "writer/iconencoder.h"
#include "writer/jpegencoder.h"
#include "writer/layer3trackwriter.h"
#include "writer/paletteencoder.h"
#include "writer/pictureencoder.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingcopy.h"
#include "writer/recordingstreamwriter.h"
#include "writer/recordingwriter.h"
#include "writer/truespeechtrackwriter.h"
#include "writer/wordrleencoder.h"

namespace {

using namespace recplay;
using Bytes = std::vector<uint8_t>;

// Set by main before the first Write; every seed goes to outDir/TARGET/NAME.
std::filesystem::path outDir;
// Counts the files Write was asked to write; main prints it at the end.
int written = 0;

// Creates the target's folder when needed and writes the bytes whole, replacing a seed of the same
// name. The stream is a temporary, so the file is closed at the end of the statement.
void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
    const auto dir = outDir / target;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    ++written;
}

// The input fields of the targets, little-endian, in the order the target takes them.
struct Fields {
    // The input built so far; every setter returns the Fields itself, so a seed's layout reads as
    // one chain in the target's reading order.
    Bytes bytes;
    Fields& U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); return *this; }
    // Low byte first, then higher bytes, as FuzzInput reads them: U32(0x01020304) appends 04 03 02
    // 01. U8 keeps only the low eight bits of its argument.
    Fields& U16(uint32_t v) { U8(v); return U8(v >> 8); }
    Fields& U32(uint32_t v) { U16(v); return U16(v >> 16); }
    Fields& Append(std::span<const uint8_t> b) { AppendBytes(bytes, b); return *this; }
    Fields& Text(const std::string& t) { bytes.insert(bytes.end(), t.begin(), t.end()); return *this; }
};

// A tile side as the picture targets read it (1 + v % 2048).
uint32_t Side(int side) { return static_cast<uint32_t>(side - 1); }

// A screen-like picture: a plain background, a few rectangles, and noise in a band when
// noisy (which keeps coded pictures large enough to be scrambled when protected).
QImage Picture(int width, int height, uint32_t seed, bool noisy = false) {
    // RGB32, so every pixel is opaque. Seeding mt19937 gives the same draws each run, so the same
    // seed gives the same rectangles and noise and the seed corpus comes out the same every time
    // it is written.
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    image.fill(QColor(40, 90, 160));
    QPainter p(&image);
    // Four rectangles start inside the picture and are at least 4 by 3 pixels. They may reach past
    // the edge, where QPainter clips them; the modulo needs a width and height of at least 1.
    for (int i = 0; i < 4; ++i)
        p.fillRect(int(rng() % width), int(rng() % height), 4 + int(rng() % (width / 2 + 1)), 3 + int(rng() % (height / 2 + 1)),
                   QColor(rng() % 256, rng() % 256, rng() % 256));
    p.end();
    // The noise covers the middle half of the rows: for a height of 80, rows 20 to 59, each pixel
    // a random 24-bit colour with full alpha.
    if (noisy) {
        for (int y = height / 4; y < height * 3 / 4; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
            for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | (rng() & 0xFFFFFF);
        }
    }
    return image;
}

// 256 bytes of the pattern i * 31 + 7, put in front of each recording by the player file makers.
// PortableRuntimeSeeds uses its size to cut it off the first player file again.
Bytes Program() {
    Bytes program(256);
    for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 31 + 7);
    return program;
}

// The lock values of every protected seed. Frame record and picture seeds put the key number, or
// the password's first four bytes, into their key fields.
constexpr int32_t kKeyNumber = 4711;
const std::string kPassword = "fuzz";

// The defaults give a small 48 by 32, 8-frame Extended2 recording with a key frame every 4 frames,
// a recorded cursor, no lock and no sound; each case changes only what it needs.
struct SeedRecipe {
    PictureCoding coding = PictureCoding::Extended2;
    int width = 48;
    int height = 32;
    int frames = 8;
    int keyInterval = 4;
    bool cursor = true;
    bool noisy = false;
    ProtectionMode protection = ProtectionMode::None;
    AudioPlacement audio = AudioPlacement::None;
    int32_t audioKind = 0;
    Bytes audioTrack;
};

// A locked recording whose pictures are big enough (over 10240 bytes) to carry a scrambled
// region.
SeedRecipe ProtectedRecipe(PictureCoding coding, ProtectionMode mode) {
    // At 104 by 80, the noisy band holds 40 rows of random pixels, which keeps coded pictures
    // above the scrambling size given above.
    SeedRecipe recipe;
    recipe.coding = coding;
    recipe.width = 104;
    recipe.height = 80;
    recipe.frames = 4;
    recipe.keyInterval = 2;
    recipe.noisy = true;
    recipe.protection = mode;
    return recipe;
}

// The key number is set only for key-number locks and the password only for password locks. The
// overlay, title and three clicks are fixed, so every recording has click list, overlay and
// settings blocks for the text block seeds.
RecordingWriter WriteRecording(const SeedRecipe& recipe) {
    RecordingOptions o;
    o.width = recipe.width;
    o.height = recipe.height;
    o.keyFrameInterval = recipe.keyInterval;
    o.cursorRecorded = recipe.cursor;
    o.picture.coding = recipe.coding;
    o.protection = recipe.protection;
    if (recipe.protection == ProtectionMode::KeyNumber) o.keyNumber = kKeyNumber;
    if (recipe.protection == ProtectionMode::Password) o.password = kPassword;
    o.overlay.text = "fuzz";
    o.overlay.fontName = "Sans";
    o.overlay.fontSize = 8;
    o.settings.SetTitle("seed");
    o.clicks = {{1, 10, 10, "1"}, {2, 20, 5, "2"}, {5, 3, 3, "3"}};
    o.audioTrack = recipe.audioTrack;
    o.audioPlacement = recipe.audio;
    o.audioKind = recipe.audioKind;
    RecordingWriter writer(o);
    // Every frame redraws the same background from seed 7 with a 12 by 9 block that moves. The
    // cursor moves by (3, 2) per frame and gets a shape only on frame 0 (arrow) and frame frames /
    // 2 (text): with 8 frames, frames 0 and 4; with 1 frame, both fall on frame 0 and the text
    // shape wins.
    for (int k = 0; k < recipe.frames; ++k) {
        CursorSample c{k * 3, k * 2, {}};
        if (k == 0) c.shape = MakeArrowCursor();
        if (k == recipe.frames / 2) c.shape = MakeTextCursor();
        QImage picture = Picture(recipe.width, recipe.height, 7, recipe.noisy);
        // The block's corner wraps inside the picture: for frame 3 at 48 by 32 it is at (15, 9).
        QPainter(&picture).fillRect(k * 5 % recipe.width, k * 3 % recipe.height, 12, 9, QColor(k * 20, 200, 0));
        writer.AddFrame(picture, c);
    }
    // The writer comes back unfinished; callers hand it to MakeSingleRecordingPlayerFile or call
    // Finish(0) for a catalog.
    return writer;
}

// Short names for seed file names; "?" only for a value outside the ten listed.
const char* CodingName(PictureCoding c) {
    switch (c) {
        case PictureCoding::Jpeg: return "jpeg";
        case PictureCoding::Short1: return "short1";
        case PictureCoding::Short2: return "short2";
        case PictureCoding::Short3: return "short3";
        case PictureCoding::Extended1: return "ext1";
        case PictureCoding::Extended2: return "ext2";
        case PictureCoding::Extended3: return "ext3";
        case PictureCoding::Extended10: return "ext10";
        case PictureCoding::Extended20: return "ext20";
        case PictureCoding::Extended30: return "ext30";
    }
    return "?";
}

// All ten codings CodingName knows, in the order their single-recording and frame record seeds are
// made.
constexpr PictureCoding kCodings[] = {PictureCoding::Jpeg,       PictureCoding::Short1,     PictureCoding::Short2,
                                      PictureCoding::Short3,     PictureCoding::Extended1,  PictureCoding::Extended2,
                                      PictureCoding::Extended3,  PictureCoding::Extended10, PictureCoding::Extended20,
                                      PictureCoding::Extended30};

// n bytes of i * 7 modulo 256, used as the audio track of kind 1.
Bytes RawTrack(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
}

// Player files for fuzz_playerfile, fuzz_endstructures and fuzz_recordingcopy; their
// recordings also give the text blocks and frame records of the other targets.
std::vector<std::pair<std::string, Bytes>> PlayerFiles() {
    // The names are unique, and TextBlockSeeds picks four of these files by name.
    std::vector<std::pair<std::string, Bytes>> files;
    const Bytes program = Program();
    for (const PictureCoding c : kCodings) {
        SeedRecipe recipe;
        recipe.coding = c;
        files.emplace_back(std::string("single-") + CodingName(c), MakeSingleRecordingPlayerFile(program, WriteRecording(recipe)));
    }
    {
        SeedRecipe recipe;
        recipe.cursor = false;
        recipe.audio = AudioPlacement::BeforeFrames;
        recipe.audioKind = 1;
        recipe.audioTrack = RawTrack(300);
        files.emplace_back("single-nocursor-audiobefore", MakeSingleRecordingPlayerFile(program, WriteRecording(recipe)));
        recipe.audio = AudioPlacement::AfterFrames;
        recipe.keyInterval = 0;
        files.emplace_back("single-audioafter-onekey", MakeSingleRecordingPlayerFile(program, WriteRecording(recipe)));
    }
    // Protected: pictures over 10240 bytes carry a scrambled region.
    for (const PictureCoding c : {PictureCoding::Jpeg, PictureCoding::Short1, PictureCoding::Extended1,
                                  PictureCoding::Extended10}) {
        for (const ProtectionMode mode : {ProtectionMode::KeyNumber, ProtectionMode::Password}) {
            files.emplace_back(std::string("protected-") + (mode == ProtectionMode::KeyNumber ? "key-" : "password-") +
                                   CodingName(c),
                               MakeSingleRecordingPlayerFile(program, WriteRecording(ProtectedRecipe(c, mode))));
        }
    }
    // Catalogs: three recordings of their own codings and sizes.
    for (const bool locked : {false, true}) {
        std::vector<CatalogRecording> recordings;
        int n = 0;
        for (const PictureCoding c : {PictureCoding::Extended2, PictureCoding::Jpeg, PictureCoding::Short3}) {
            SeedRecipe recipe;
            recipe.coding = c;
            recipe.width = 40 + 8 * n;
            recipe.height = 24 + 4 * n;
            recipe.frames = 5 + n;
            recipe.noisy = locked && n == 0;
            if (locked) {
                recipe.width = 104;
                recipe.height = 80;
            }
            recipe.protection = locked ? ProtectionMode::KeyNumber : ProtectionMode::None;
            recordings.push_back({std::string("recording ") + char('A' + n), WriteRecording(recipe).Finish(0)});
            ++n;
        }
        files.emplace_back(locked ? "catalog-locked" : "catalog",
                           MakeCatalogPlayerFile(program, recordings, locked ? kKeyNumber : 0, 0));
    }
    // The demo scene with its Layer III melody.
    DemoOptions demo;
    demo.width = 64;
    demo.height = 48;
    demo.seconds = 2;
    demo.framesPerSecond = 5;
    demo.keyFrameSeconds = 1;
    demo.withSound = true;
    files.emplace_back("demo-sound", MakeDemoPlayerFile(program, demo));
    return files;
}

// The same bytes go to all three player file targets under the same name.
void PlayerFileSeeds(const std::vector<std::pair<std::string, Bytes>>& files) {
    for (const auto& [name, bytes] : files) {
        Write("fuzz_playerfile", name, bytes);
        Write("fuzz_endstructures", name, bytes);
        Write("fuzz_recordingcopy", name, bytes);
    }
}

// Text block, settings, overlay and stream header seeds from an opened recording.
void TextBlockSeeds(const std::vector<std::pair<std::string, Bytes>>& files) {
    int n = 0;
    for (const auto& [name, bytes] : files) {
        // Only four files are used. The reads chain: the tail at the end of the first recording
        // gives settings and trailer, the text blocks need those settings, the audio locator uses
        // the first text byte and the origin offset to bound the frame stream, and the stream's
        // start gives its header and overlay.
        if (name != "single-ext2" && name != "catalog" && name != "demo-sound" && name != "single-audioafter-onekey")
            continue;
        MemoryStream stream{std::span<const uint8_t>(bytes)};
        auto layout = LocateRecordings(stream);
        const CatalogEntry& entry = layout->catalog.front();
        auto tail = ReadRecordingTail(stream, entry.start, entry.end);
        auto blocks = ReadTextBlocks(stream, entry.start, entry.end, tail->settings);
        auto audio = ReadAudioLocator(stream, entry.start, blocks->firstTextByte, tail->trailer.originOffset);
        auto start = ReadFrameStreamStart(stream, audio->frameStreamStart, audio->frameStreamLimit);
        const std::string suffix = "-" + name;
        // Laid out as the target's mode 0: frame count, then the frame stream's length as its byte
        // count, then the index text.
        Write("fuzz_textblocks", "index" + suffix,
              Fields()
                  .U8(0)
                  .U32(static_cast<uint32_t>(start->header.frameCount))
                  .U32(static_cast<uint32_t>(audio->frameStreamLimit - audio->frameStreamStart))
                  .Text(blocks->keyFrameIndex)
                  .bytes);
        // Four lookups, 1, 2, 3 and 0xFFFFFFFF, which the target reads as -1 through I32.
        if (!blocks->clickList.empty())
            Write("fuzz_textblocks", "clicks" + suffix,
                  Fields().U8(1).U8(4).U32(1).U32(2).U32(3).U32(0xFFFFFFFF).Text(blocks->clickList).bytes);
        // The settings block goes in raw as read. The overlay and header are written back with
        // ToBytes, matching the target's fixed block sizes.
        Write("fuzz_textblocks", "settings" + suffix, Fields().U8(2).Append(tail->settings.raw).bytes);
        Write("fuzz_textblocks", "overlay" + suffix, Fields().U8(3).Append(start->overlay.ToBytes()).bytes);
        Write("fuzz_textblocks", "header" + suffix, Fields().U8(4).Append(start->header.ToBytes()).bytes);
        ++n;
    }
    // Index texts with other line ends and a click list whose entries repeat a frame.
    Write("fuzz_textblocks", "index-line-ends", Fields().U8(0).U32(50).U32(100000).Text("0\n160\r12\r\n900\n30\r\n4000").bytes);
    // Lookup frames 7 and 8 in front of a list text with a repeated frame entry.
    Write("fuzz_textblocks", "clicks-repeated",
          Fields().U8(1).U8(2).U32(7).U32(8)
              .Text("7\r\n1\r\n2\r\n2\r\n0\r\n0\r\n0\r\n0\r\n7\r\n5\r\n6\r\n3\r\n0\r\n0\r\n0\r\n0\r\n8\r\nx\r\n9\r\n1\r\n")
              .bytes);
}

// Frame record seeds: a recording's frame stream with the state fuzz_framerecords builds.
void FrameRecordSeeds() {
    struct Case {
        const char* name;
        SeedRecipe recipe;
    };
    std::vector<Case> cases;
    // Each coding with 10 frames and a key frame every 4, then a 12-frame recording without cursor
    // and with a key frame every 3, then Short1 under both locks.
    for (const PictureCoding c : kCodings) {
        SeedRecipe recipe;
        recipe.coding = c;
        recipe.frames = 10;
        recipe.keyInterval = 4;
        cases.push_back({CodingName(c), recipe});
    }
    {
        SeedRecipe recipe;
        recipe.cursor = false;
        recipe.frames = 12;
        recipe.keyInterval = 3;
        cases.push_back({"nocursor-ext20", recipe});
        // The coding is set on the copy in the vector, because the recipe was pushed with its
        // Extended2 default.
        cases.back().recipe.coding = PictureCoding::Extended20;
    }
    for (const ProtectionMode mode : {ProtectionMode::KeyNumber, ProtectionMode::Password})
        cases.push_back({mode == ProtectionMode::KeyNumber ? "protected-key-short1" : "protected-password-short1",
                         ProtectedRecipe(PictureCoding::Short1, mode)});
    const Bytes program = Program();
    for (const Case& c : cases) {
        const Bytes file = MakeSingleRecordingPlayerFile(program, WriteRecording(c.recipe));
        MemoryStream stream{std::span<const uint8_t>(file)};
        auto layout = LocateRecordings(stream);
        // Opened with kPassword; key-number files take their lock from the layout.
        auto opened = OpenRecording(stream, layout->catalog.front(), MakeProtection(*layout, kPassword));
        const RecordingState& s = opened->state;
        // The flags bit 1 means cursor recorded, 2 locked, 4 password and 8 parsed (added below).
        // The key holds the key number, or the password's first four bytes, low byte first.
        uint8_t flags = s.CursorRecorded() ? 1 : 0;
        uint32_t key = 0;
        if (s.protection.mode == ProtectionMode::KeyNumber) {
            flags |= 2;
            key = static_cast<uint32_t>(kKeyNumber);
        } else if (s.protection.mode == ProtectionMode::Password) {
            flags |= 2 | 4;
            for (int i = 0; i < 4; ++i) key |= uint32_t{s.protection.password[i]} << (8 * i);
        }
        for (const bool parsed : {false, true}) {
            Fields f;
            // Width and height go in as Side values, so the target's 1 + v % 2048 gives them back:
            // 48 becomes 47 and reads as 48. Next come the last frame number, flags, coding kind
            // and key.
            f.U16(Side(s.streamHeader.width)).U16(Side(s.streamHeader.height)).U16(static_cast<uint32_t>(s.FrameCount() - 1));
            f.U8(flags | (parsed ? 8 : 0)).U8(static_cast<uint32_t>(s.PictureCodingKind())).U32(key);
            // The number of key frames after the first, then each one's frame and offset; the
            // first entry, frame 0 at kFirstRecordOffset, is not written.
            f.U8(static_cast<uint32_t>(s.keyFrameIndex.size() - 1));
            for (size_t k = 1; k < s.keyFrameIndex.size(); ++k)
                f.U32(static_cast<uint32_t>(s.keyFrameIndex[k].frame)).U32(static_cast<uint32_t>(s.keyFrameIndex[k].offset));
            // Four seek targets: one past the end, the middle, frame 1 and the last frame.
            f.U16(static_cast<uint32_t>(s.FrameCount())).U16(static_cast<uint32_t>(s.FrameCount() / 2)).U16(1).U16(
                static_cast<uint32_t>(s.FrameCount() - 1));
            // The frame stream from its first record up to its limit, taken straight from the
            // file.
            f.Append(std::span<const uint8_t>(file).subspan(
                static_cast<size_t>(s.frameStreamStart + format::kFirstRecordOffset),
                static_cast<size_t>(s.frameStreamLimit - s.frameStreamStart - format::kFirstRecordOffset)));
            // The protected ones are over 10 KB: one layout each is enough.
            if (parsed && c.recipe.protection != ProtectionMode::None) continue;
            Write("fuzz_framerecords", std::string(c.name) + (parsed ? "-parsed" : ""), f.bytes);
        }
    }
}

// The same lock WriteRecording gives the writer. The password is copied into the start of the
// array.
Protection ProtectionFor(ProtectionMode mode) {
    Protection p;
    p.mode = mode;
    if (mode == ProtectionMode::KeyNumber) p.keyNumber = kKeyNumber;
    if (mode == ProtectionMode::Password) std::copy(kPassword.begin(), kPassword.end(), p.password.begin());
    return p;
}

// flags and key as the picture targets read them.
Fields& ProtectionFields(Fields& f, ProtectionMode mode, uint8_t modeBits) {
    uint8_t flags = static_cast<uint8_t>(modeBits << 2);
    uint32_t key = 0;
    if (mode == ProtectionMode::KeyNumber) {
        flags |= 1;
        key = kKeyNumber;
    } else if (mode == ProtectionMode::Password) {
        flags |= 1 | 2;
        for (int i = 0; i < 4; ++i) key |= uint32_t(uint8_t(kPassword[size_t(i)])) << (8 * i);
    }
    return f.U8(flags).U32(key);
}

// Encodes with Qt's writer for the format into memory; if the save fails, data stays empty and so
// do the bytes.
Bytes SaveWithQt(const QImage& image, const char* format) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(data.begin(), data.end());
}

// A 4-bit or 8-bit run-length bitmap that sets every pixel: one run per row, end of line,
// end of picture.
Bytes RunLengthBmp(int width, int height, bool fourBits) {
    // Each row is one run of width pixels (so the width must fit a byte) in one palette index,
    // then the escape 0, 0 (end of line) or, after the last row, 0, 1 (end of picture). In
    // four-bit form the index byte 0x12 + y holds two nibbles that alternate along the run.
    const int bpp = fourBits ? 4 : 8;
    const int colors = 1 << bpp;
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(static_cast<uint8_t>(width));
        rows.push_back(static_cast<uint8_t>(fourBits ? 0x12 + y : y * 9));
        rows.push_back(0);
        rows.push_back(y + 1 == height ? 1 : 0);
    }
    // The palette follows the 54 bytes of headers: 16 entries give offset 118, 256 entries give
    // 1078. The compression value is 2 (4-bit run-length) or 1 (8-bit run-length).
    const int offset = 54 + colors * 4;
    Bytes file(static_cast<size_t>(offset));
    WriteBitmapHeaders(file.data(), width, height, bpp, fourBits ? 2 : 1, offset, static_cast<int64_t>(rows.size()));
    for (int i = 0; i < colors; ++i) StoreInt32(&file[54 + size_t(i) * 4], i * 0x010203);
    AppendBytes(file, rows);
    return file;
}

void PictureSeeds() {
    struct Tile {
        const char* name;
        int width, height;
        bool noisy;
    };
    // Small, odd and single-pixel tiles, and the noisy 104 by 80 tile, the only one encoded under
    // locks as well.
    const Tile tiles[] = {{"16x16", 16, 16, false}, {"33x17", 33, 17, false}, {"1x1", 1, 1, false},
                          {"noisy-104x80", 104, 80, true}};
    for (const Tile& t : tiles) {
        const QImage image = Picture(t.width, t.height, 3, t.noisy);
        const std::string n = t.name;
        const std::vector<ProtectionMode> modes =
            t.noisy ? std::vector{ProtectionMode::None, ProtectionMode::KeyNumber, ProtectionMode::Password}
                    : std::vector{ProtectionMode::None};
        for (const ProtectionMode mode : modes) {
            const std::string m = mode == ProtectionMode::None ? "" : mode == ProtectionMode::KeyNumber ? "-key" : "-password";
            const Protection protection = ProtectionFor(mode);
            auto encoded = [&](PictureCoding coding) {
                PictureOptions o;
                o.coding = coding;
                return EncodePicture(image, o, protection);
            };
            // Every picture seed starts with the tile's Side values, then the flags and key of its
            // lock.
            auto head = [&](uint8_t modeBits) {
                Fields f;
                f.U16(Side(t.width)).U16(Side(t.height));
                ProtectionFields(f, mode, modeBits);
                return f;
            };
            // JPEG whole, and the short zlib form whole with a capacity of 0.
            Write("fuzz_picture_jpeg", n + m, head(0).Append(encoded(PictureCoding::Jpeg)).bytes);
            // zlib: the short form whole; the extended forms without their prefix, whose
            // capacity goes into the input's fields.
            Write("fuzz_picture_zlib", "short2-" + n + m, head(0).U32(0).Append(encoded(PictureCoding::Short2)).bytes);
            // The extended forms give the target the int32 at byte 12 of the encoding as capacity
            // and the bytes from 20 on. Extended2 uses mode bits 1, Extended20 mode bits 2, and
            // Extended10 (below) mode bits 1.
            for (const auto& [coding, modeBits, name] :
                 {std::tuple{PictureCoding::Extended2, 1, "ext2-"}, std::tuple{PictureCoding::Extended20, 2, "ext20-"}}) {
                const Bytes data = encoded(coding);
                Write("fuzz_picture_zlib", name + n + m,
                      head(uint8_t(modeBits)).U32(static_cast<uint32_t>(LoadInt32(&data[12]))).Append(std::span(data).subspan(20)).bytes);
            }
            const Bytes ext10 = encoded(PictureCoding::Extended10);
            Write("fuzz_picture_palette", "ext10-" + n + m,
                  head(1).U32(static_cast<uint32_t>(LoadInt32(&ext10[12]))).Append(std::span(ext10).subspan(20)).bytes);
            // The palette, BMP and word run-length seeds are made only without a lock.
            if (mode != ProtectionMode::None) continue;
            for (const bool alternate : {false, true})
                Write("fuzz_picture_palette", std::string(alternate ? "grey-" : "standard-") + n,
                      head(0).U32(0).Append(EncodePalettePicture(image, alternate)).bytes);
            // The word count rounds up, so a 1001-byte bitmap gives 501 words. The -short seed
            // gives half that count for the same coded bytes.
            const Bytes bmp16 = EncodeBmp(image, 16);
            const Bytes bmp24 = EncodeBmp(image, 24);
            Fields rect;
            rect.U16(Side(t.width)).U16(Side(t.height));
            for (const auto& [name, bmp] : {std::pair{"bmp16-", bmp16}, std::pair{"bmp24-", bmp24}}) {
                Write("fuzz_picture_bmp", name + n, Fields(rect).Append(bmp).bytes);
                const Bytes coded = EncodeWordRleBytes(bmp);
                const uint32_t words = static_cast<uint32_t>((bmp.size() + 1) / 2);
                Write("fuzz_picture_wordrle", std::string(name) + n, Fields(rect).U32(words).Append(coded).bytes);
                Write("fuzz_picture_wordrle", std::string(name) + n + "-short", Fields(rect).U32(words / 2).Append(coded).bytes);
            }
            Write("fuzz_picture_bmp", "indexed8-" + n,
                  Fields(rect).Append(SaveWithQt(image.convertToFormat(QImage::Format_Indexed8), "BMP")).bytes);
            Write("fuzz_picture_bmp", "mono-" + n,
                  Fields(rect).Append(SaveWithQt(image.convertToFormat(QImage::Format_Mono), "BMP")).bytes);
            Write("fuzz_picture_bmp", "rle8-" + n, Fields(rect).Append(RunLengthBmp(t.width, t.height, false)).bytes);
            // The four-bit run needs a width that fits its count byte and at least two pixels, so
            // 1x1 gets no rle4 seed.
            if (t.width <= 255 && t.width > 1)
                Write("fuzz_picture_bmp", "rle4-" + n, Fields(rect).Append(RunLengthBmp(t.width, t.height, true)).bytes);
        }
    }
    // Cursor shapes: the writer's icons and one Qt writes.
    Write("fuzz_cursoricon", "arrow", EncodeIco(MakeArrowCursor()));
    Write("fuzz_cursoricon", "text", EncodeIco(MakeTextCursor()));
    QImage dot(1, 1, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    Write("fuzz_cursoricon", "dot", EncodeIco(dot));
    Write("fuzz_cursoricon", "qt-ico", SaveWithQt(Picture(16, 16, 5), "ICO"));
}

// A count byte, that many seek targets in milliseconds, then the track; the count is stored modulo
// 256.
Bytes AudioInput(const std::vector<uint32_t>& seeks, const Bytes& track) {
    Fields f;
    f.U8(static_cast<uint32_t>(seeks.size()));
    for (const uint32_t ms : seeks) f.U32(ms);
    return f.Append(track).bytes;
}

void AudioSeeds() {
    // The last seek, 60 seconds, lies past the end of these short tracks.
    const std::vector<uint32_t> seeks = {0, 700, 1500, 60000};
    const WaveFormat melodyFormat = DemoMelodyFormat();
    Bytes melody = DemoMelody(1);
    melody.resize(melody.size() / 4);  // a quarter of a second
    const WaveFormat stereo8 = WaveFormat::Pcm(2, 8000, 8);
    // 4000 bytes alternating between 128 and 188 every 40 bytes; at two channels of 8-bit samples
    // at 8000 Hz that is a quarter of a second.
    Bytes stereo(4000);
    for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = static_cast<uint8_t>(128 + 60 * ((i / 40) % 2));

    Write("fuzz_audio_wave", "melody", AudioInput(seeks, WriteWaveTrack(melodyFormat, melody)));
    Write("fuzz_audio_wave", "stereo8", AudioInput({250}, WriteWaveTrack(stereo8, stereo)));
    Write("fuzz_audio_packed", "melody", AudioInput(seeks, WritePackedWaveTrack(melodyFormat, melody)));
    // Two blocks: 150000 bytes of silence.
    Write("fuzz_audio_packed", "two-blocks", AudioInput({2000, 3000}, WritePackedWaveTrack(melodyFormat, Bytes(150000, 0))));
    Write("fuzz_audio_packed", "stereo8", AudioInput({}, WritePackedWaveTrack(stereo8, stereo, 1)));

    Write("fuzz_audio_layer3", "melody-22050", AudioInput(seeks, WriteLayer3Track(melodyFormat, DemoMelody(2))));
    const WaveFormat mono8k = WaveFormat::Pcm(1, 8000, 16);
    // 32000 zero bytes are 2 seconds of 16-bit mono at 8000 Hz; the seek at 1200 ms lands inside.
    Write("fuzz_audio_layer3", "mono-8000", AudioInput({1200}, WriteLayer3Track(mono8k, Bytes(16000 * 2, 0))));
    const WaveFormat stereo44 = WaveFormat::Pcm(2, 44100, 16);
    // 88200 bytes are half a second of 16-bit stereo at 44100 Hz, a square wave of ±8000 switching
    // every 100 sample values.
    Bytes tone(44100 * 4 / 2);
    for (size_t i = 0; i + 1 < tone.size(); i += 2) StoreInt16(&tone[i], static_cast<int16_t>(((i / 200) % 2) ? 8000 : -8000));
    Write("fuzz_audio_layer3", "stereo-44100", AudioInput({300, 1100}, WriteLayer3Track(stereo44, tone, 64000)));

    // 40 × 32 random bytes from seed 11, so the content repeats from run to run.
    Bytes blocks(32 * 40);
    std::mt19937 rng(11);
    for (auto& b : blocks) b = static_cast<uint8_t>(rng());
    Write("fuzz_audio_truespeech", "noise", AudioInput(seeks, WriteTrueSpeechTrack(blocks)));
    Write("fuzz_audio_truespeech", "silence", AudioInput({90, 600}, WriteTrueSpeechTrack(Bytes(32 * 20, 0))));
}

// Small portable player files (a runtime of a few entries in one or two parts, behind a
// stand-in launcher and in front of a real recording) and their archives alone.
void PortableRuntimeSeeds(const std::vector<std::pair<std::string, Bytes>>& files) {
    using namespace recplay::portable;
    // Two archives: one with two folders and two files, one of them empty, and one with a single
    // file.
    ArchiveWriter libraries;
    libraries.Folder("lib");
    libraries.Folder("bin");
    libraries.File("lib/ld-linux-x86-64.so.2", Bytes(600, 0x7f), true);
    libraries.File("lib/empty", {}, false);
    ArchiveWriter player;
    player.File("bin/recplay", Bytes(300, 0x42), true);
    const Bytes launcher = {'#', '!', 'l', 'a', 'u', 'n', 'c', 'h'};
    // Runtimes of one part and of two parts.
    const std::vector<std::vector<ArchiveWriter*>> partings = {{&libraries}, {&libraries, &player}};
    // The first player file's recording, moved behind each image.
    for (size_t i = 0; !files.empty() && i < partings.size(); ++i) {
        std::vector<RuntimePart> parts;
        for (ArchiveWriter* a : partings[i]) parts.push_back(CompressPart(*a, 3));
        auto image = MakeProgramImage(launcher, parts);
        if (!image) continue;
        // The first player file (single-jpeg) without its Program() prefix, moved to follow the
        // image so its offsets fit the new place. The leading 0 byte selects the target's mode 0.
        Bytes recording(files.front().second.begin() + static_cast<ptrdiff_t>(Program().size()),
                        files.front().second.end());
        if (!MoveRecordingBytes(recording, static_cast<int32_t>(image->size()))) continue;
        Bytes file = {0};
        file.insert(file.end(), image->begin(), image->end());
        file.insert(file.end(), recording.begin(), recording.end());
        Write("fuzz_portableruntime", "parts" + std::to_string(partings[i].size()), file);
    }
    for (const ArchiveWriter* a : {&libraries, &player}) {
        Fields f;
        // Mode 1, the archive's size and entry count, and piece byte 16, so the parser is fed 17
        // bytes at a time.
        f.U8(1).U32(static_cast<uint32_t>(a->Bytes().size())).U16(a->Entries()).U8(16);
        f.bytes.insert(f.bytes.end(), a->Bytes().begin(), a->Bytes().end());
        Write("fuzz_portableruntime", "archive" + std::to_string(a->Entries()), f.bytes);
    }
    // An ordinary player file: the reader finds no runtime.
    if (!files.empty()) {
        // The leading 0 makes the target read the whole player file.
        Bytes ordinary = files.front().second;
        ordinary.insert(ordinary.begin(), 0);
        Write("fuzz_portableruntime", "ordinary", ordinary);
    }
}

// A screen-cast stream's metadata as PipeWire producers write it: a cursor with a picture,
// one without, one outside the picture; a list of changed areas.
void StreamMetaSeeds() {
    // Copies the raw bytes of a structure, as PipeWire hands metadata over.
    auto asBytes = [](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return Bytes(b, b + n);
    };
    constexpr uint32_t side = 8;
    // The cursor structure, then a bitmap structure at bitmap_offset from the cursor's start, then
    // 8 by 8 RGBA pixels at the bitmap's offset from the bitmap's start.
    std::vector<uint8_t> cursor(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + side * side * 4);
    auto* c = reinterpret_cast<spa_meta_cursor*>(cursor.data());
    c->id = 1;
    c->position = SPA_POINT(30, 40);
    c->hotspot = SPA_POINT(2, 3);
    c->bitmap_offset = sizeof(spa_meta_cursor);
    auto* bitmap = reinterpret_cast<spa_meta_bitmap*>(cursor.data() + c->bitmap_offset);
    bitmap->format = SPA_VIDEO_FORMAT_RGBA;
    bitmap->size = SPA_RECTANGLE(side, side);
    bitmap->stride = side * 4;
    bitmap->offset = sizeof(spa_meta_bitmap);
    for (uint32_t i = 0; i < side * side * 4; ++i) cursor[c->bitmap_offset + sizeof(spa_meta_bitmap) + i] = uint8_t(i * 7);
    Write("fuzz_streammeta", "cursor-with-picture", Fields().U8(0).Append(cursor).bytes);
    // Without a bitmap offset the seed is only the cursor structure; the next seed also clears its
    // id.
    c->bitmap_offset = 0;
    Write("fuzz_streammeta", "cursor-moved", Fields().U8(0).Append(asBytes(c, sizeof(spa_meta_cursor))).bytes);
    c->id = 0;
    Write("fuzz_streammeta", "cursor-away", Fields().U8(0).Append(asBytes(c, sizeof(spa_meta_cursor))).bytes);

    // The fourth region stays zero. In a 640 by 480 picture the second region reaches past the
    // right edge and the third starts left of it and below the bottom.
    spa_meta_region regions[4] = {};
    regions[0].region = SPA_REGION(0, 0, 100, 20);
    regions[1].region = SPA_REGION(600, 400, 80, 80);
    regions[2].region = SPA_REGION(-10, 700, 50, 50);
    Write("fuzz_streammeta", "damage", Fields().U8(1).U16(640).U16(480).Append(asBytes(regions, sizeof(regions))).bytes);
}

// What a recorder leaves when it is killed: its partial file (the program image, then the
// recording's frame records as far as they were written) and its journal (settings, coded
// sound, clicks), whole, cut inside a record, and with the mark of a finish begun.
void PartialRecordingSeeds() {
    // 48 by 32 at a frame interval of 100 with a key frame every 5 frames, written behind 64 'P'
    // bytes; coded Layer III mono sound at 8000 Hz goes to spill.
    const Bytes program(64, 'P');
    RecordingOptions o;
    o.width = 48;
    o.height = 32;
    o.frameInterval = 100;
    o.keyFrameInterval = 5;
    MemorySink out(program);
    MemorySink spill;
    StreamSound sound{SoundCoding::Layer3, 1, 8000, &spill};
    RecordingStreamWriter writer(o, out, sound);
    std::vector<int16_t> tone(800);
    // The picture seed changes every three frames, so frames come in groups of three equal
    // pictures; each frame adds 800 sound samples.
    for (int f = 0; f < 12; ++f) {
        CursorSample cursor{f * 2, f, f == 0 ? MakeArrowCursor() : QImage()};
        writer.AddFrame(Picture(48, 32, 7 + static_cast<uint32_t>(f / 3)), cursor);
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i * 37 + f) % 4000);
        writer.AddSound(tone);
    }
    // Flushed first, so out holds every record written before its bytes are taken.
    writer.Flush();
    const Bytes partial = out.Bytes();

    // The journal describes the recording as written: it starts after the 64-byte program, with
    // the same size, interval, coding and sound format.
    JournalHeader h;
    h.recordingStart = static_cast<int64_t>(program.size());
    h.width = o.width;
    h.height = o.height;
    h.frameInterval = o.frameInterval;
    h.pictureCoding = static_cast<int32_t>(o.picture.coding);
    h.soundRate = 8000;
    h.soundChannels = 1;
    // A journal as the recorder writes it, read back without the zeros kept after the
    // entries; `finishAt` marks a finish begun at that records' end.
    auto journalWith = [&](int64_t finishAt) {
        const auto path = std::filesystem::temp_directory_path() / "fuzz-seed-journal";
        std::filesystem::remove(path);
        Bytes bytes;
        auto journal = JournalFile::Create(path.string(), h);
        if (!journal) return bytes;
        (*journal)->AppendSound(spill.Bytes());
        (*journal)->AppendClick({3, 10, 12, "1"});
        (*journal)->AppendClick({9, 40, 20, "3"});
        (void)(*journal)->Flush(true);
        if (finishAt > 0) (void)(*journal)->MarkFinishing(finishAt, 6);
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::filesystem::remove(path);
        MemoryStream stream(bytes);
        if (auto read = ReadJournal(stream)) bytes.resize(static_cast<size_t>(read->end));
        return bytes;
    };
    const Bytes journalBytes = journalWith(0);

    // A uint32 size of the partial file, the partial file, then the journal.
    auto seed = [&](const std::string& name, const Bytes& p, const Bytes& j) {
        Write("fuzz_partialrecording", name, Fields().U32(static_cast<uint32_t>(p.size())).Append(p).Append(j).bytes);
    };
    seed("whole", partial, journalBytes);
    // 300 bytes off the partial file's end, 100 off the journal's, and a finish marked 500 bytes
    // before the records' end.
    seed("cut-in-a-record", Bytes(partial.begin(), partial.end() - 300), journalBytes);
    seed("cut-journal", partial, Bytes(journalBytes.begin(), journalBytes.end() - 100));
    seed("finish-marked", partial, journalWith(writer.RecordsEnd() - 500));
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output folder; otherwise exit code 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_makeseeds DIR\n");
        return 2;
    }
    // No Qt Gui application: the writer's pictures do not depend on the fonts installed.
    QCoreApplication app(argc, argv);
    outDir = argv[1];
    // The player files are made once and shared by the three makers that need them.
    const auto files = PlayerFiles();
    PlayerFileSeeds(files);
    TextBlockSeeds(files);
    FrameRecordSeeds();
    PictureSeeds();
    PartialRecordingSeeds();
    AudioSeeds();
    PortableRuntimeSeeds(files);
    StreamMetaSeeds();
    std::printf("%d seeds written to %s\n", written, outDir.c_str());
    return 0;
}
