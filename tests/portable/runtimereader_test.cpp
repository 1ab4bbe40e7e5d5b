// The launcher's reader: the runtime trailer in front of the recordings, the compressed
// runtime and its archive, every damage refused before anything could be run.

#include <gtest/gtest.h>

#include <functional>

#include "portable/runtimekit.h"

namespace recplay::portable {
namespace {

using test::MemorySink;

// Runs the launcher's two steps in order. LocateRuntime finds the runtime trailer from the file's
// end. Only if that succeeds does UnpackRuntime stream the entries into the sink. A locate error
// is returned as it is.
Result<void> ReadAll(std::vector<uint8_t>& file, MemorySink& sink) {
    MemorySource source(file);
    auto trailer = LocateRuntime(source);
    if (!trailer) return trailer.error();
    return UnpackRuntime(source, *trailer, sink);
}

TEST(RuntimeReader, HandsOverEveryEntryOfBothPartsBehindASingleRecordingOrACatalog) {
    std::vector<uint8_t> single = test::TestPlayerFile();
    // A catalog of two recordings, given in the other order: the image ends at the lower start.
    std::vector<uint8_t> catalog = test::TestImage();
    // first is where the image ends. The 600 bytes after it are two recordings of 300 bytes each.
    const uint64_t first = catalog.size();
    catalog.resize(first + 600, 1);
    // Each catalog entry keeps the recording's start and end as 4-byte little-endian values right
    // after the title field. The end is start + 300.
    for (uint64_t start : {first + 300, first}) {
        std::vector<uint8_t> entry(format::kCatalogEntrySize, 0);
        PutLittleEndian(&entry[format::kCatalogTitleSize], start, 4);
        PutLittleEndian(&entry[format::kCatalogTitleSize + 4], start + 300, 4);
        catalog.insert(catalog.end(), entry.begin(), entry.end());
    }
    std::vector<uint8_t> trailer(format::kCatalogTrailerSize, 0);
    // The catalog trailer carries the entry count of 2 at byte 12 and the signature at byte 56.
    // All other fields stay zero.
    PutLittleEndian(&trailer[12], 2, 4);
    std::copy(format::kCatalogSignature.begin(), format::kCatalogSignature.end(), trailer.begin() + 56);
    catalog.insert(catalog.end(), trailer.begin(), trailer.end());

    // Both files must give exactly the same entries: the folders in archive order, and five files
    // from both parts, including etc-note from the second part.
    for (auto* file : {&single, &catalog}) {
        MemorySink sink;
        // On failure the read is run a second time only to print its error.
        ASSERT_TRUE(ReadAll(*file, sink)) << ReadAll(*file, sink).error();
        EXPECT_EQ(sink.folders, (std::vector<std::string>{"lib", "bin", "lib/deeper"}));
        ASSERT_EQ(sink.files.size(), 5u);
        EXPECT_EQ(sink.files["bin/recplay"].bytes, test::Bytes("player"));
        EXPECT_TRUE(sink.files["bin/recplay"].executable);
        EXPECT_FALSE(sink.files["lib/deeper/data"].executable);
        EXPECT_EQ(sink.files["lib/deeper/data"].bytes, std::vector<uint8_t>(300000, 7));
        EXPECT_TRUE(sink.files["lib/empty"].bytes.empty());
        EXPECT_EQ(sink.files["etc-note"].bytes, test::Bytes("second part"));
    }
}

// A file with a recording but no runtime trailer in front of it is Unsupported, not damaged. An
// image with no recording after it fails earlier, at Signature, because nothing ends the file that
// the reader recognises.
TEST(RuntimeReader, TellsAnOrdinaryPlayerFileAndAFileWithoutRecordingsApart) {
    std::vector<uint8_t> ordinary = test::Bytes("an ordinary player program");
    test::AppendRecording(ordinary);
    MemorySource source(ordinary);
    auto located = LocateRuntime(source);
    ASSERT_FALSE(located);
    EXPECT_EQ(located.error().structure, Structure::RuntimeTrailer);
    EXPECT_EQ(located.error().category, ErrorCategory::Unsupported);

    std::vector<uint8_t> bare = test::TestImage();
    MemorySource image(bare);
    located = LocateRuntime(image);
    ASSERT_FALSE(located);
    EXPECT_EQ(located.error().structure, Structure::Signature);
    // The image alone, as recpack reads the portable program image.
    EXPECT_TRUE(RuntimeTrailerEndingAt(image, bare.size()));
}

// Where one changed byte lands decides who finds it: the trailer's checks, zstd's frame
// checksum, or the archive's SHA-256. Each is refused, as damage.
TEST(RuntimeReader, RefusesEveryDamagedRuntime) {
    const std::vector<uint8_t> good = test::TestPlayerFile();
    const size_t imageEnd = test::TestImage().size();
    // The runtime trailer fills the last kTrailerSize bytes of the image. Going by the case names
    // below, its fields at offsets 0, 8, 16, 24 and 40 are the runtime offset, compressed size,
    // unpacked size, entry count and hash.
    const size_t trailer = imageEnd - kTrailerSize;
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        Structure structure;
    };
    // Reads a little-endian field of the given width, adds delta and writes the sum back at the
    // same width. A delta of ~0 wraps around and takes one off.
    const auto add = [](size_t at, uint64_t delta, size_t bytes) {
        return [=](std::vector<uint8_t>& f) { PutLittleEndian(&f[at], GetLittleEndian(&f[at], bytes) + delta, bytes); };
    };
    // A value the trailer can check on its own fails as RuntimeTrailer: an offset or compressed
    // size that no longer meets the recordings, an unpacked size over kMaxUnpackedSize, or an
    // entry count of zero. A mismatch that only shows up while decompressing, parsing or hashing
    // fails as Runtime. Moving the recording's origin 8 bytes later breaks where the runtime
    // trailer is expected.
    const Case cases[] = {
        {"runtime offset", add(trailer, 1, 8), Structure::RuntimeTrailer},
        {"compressed size", add(trailer + 8, 1, 8), Structure::RuntimeTrailer},
        {"unpacked size past 1 GiB", add(trailer + 16, kMaxUnpackedSize, 8), Structure::RuntimeTrailer},
        {"unpacked size one more", add(trailer + 16, 1, 8), Structure::Runtime},
        {"unpacked size one less", add(trailer + 16, ~uint64_t{0}, 8), Structure::Runtime},
        {"entry count one more", add(trailer + 24, 1, 4), Structure::Runtime},
        {"entry count zero", [&](auto& f) { PutLittleEndian(&f[trailer + 24], 0, 4); }, Structure::RuntimeTrailer},
        {"hash", [&](auto& f) { f[trailer + 40] ^= 1; }, Structure::Runtime},
        {"compressed byte in the middle", [&](auto& f) { f[trailer / 2] ^= 0x10; }, Structure::Runtime},
        {"last compressed byte", [&](auto& f) { f[trailer - 1] ^= 0x80; }, Structure::Runtime},
        {"recording's origin", add(good.size() - format::kRecordingTrailerSize + 28, 8, 4),
         Structure::RuntimeTrailer},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(file);
        MemorySink sink;
        const auto read = ReadAll(file, sink);
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().structure, c.structure) << c.what << ": " << read.error();
        // All bytes are in memory, so every failure here must be reported as damage or as
        // unsupported, never as an input or output error.
        EXPECT_NE(read.error().category, ErrorCategory::InputOutput) << c.what;
    }
}

// Archives fed straight to the parser, as the decompressed bytes come.
struct RawArchive {
    std::vector<uint8_t> bytes;
    uint32_t entries = 0;
    void Entry(uint8_t kind, uint8_t flags, const std::string& path, std::optional<uint64_t> size = {},
               uint64_t dataBytes = 0) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        bytes[at] = kind;
        bytes[at + 1] = flags;
        PutLittleEndian(&bytes[at + 2], path.size(), 2);
        bytes.insert(bytes.end(), path.begin(), path.end());
        // Without a size no size field or data is written, which is the layout of a folder entry.
        if (size) {
            bytes.resize(bytes.size() + 8);
            PutLittleEndian(&bytes[bytes.size() - 8], *size, 8);
            bytes.resize(bytes.size() + dataBytes, 'x');
        }
        ++entries;
    }
};

// The bytes are fed in pieces of pieceSize, with a shorter last piece. Feeding stops at the first
// error. Finish then checks the whole. size and entries take the place of the trailer's unpacked
// size and entry count.
Result<void> Parse(const RawArchive& a, size_t pieceSize, uint64_t size, uint32_t entries) {
    MemorySink sink;
    ArchiveParser parser(sink, size, entries);
    for (size_t at = 0; at < a.bytes.size(); at += pieceSize) {
        const size_t n = std::min(pieceSize, a.bytes.size() - at);
        if (auto r = parser.Feed(std::span(a.bytes).subspan(at, n)); !r) return r;
    }
    return parser.Finish();
}

TEST(ArchiveParser, TakesOnlyPlainPathsInFoldersMadeBeforeWithTheSizesAndCountGiven) {
    RawArchive good;
    good.Entry(kEntryFolder, 0, "lib");
    good.Entry(kEntryFile, kFlagExecutable, "lib/a.so", 5, 5);
    good.Entry(kEntryFile, 0, "top", 0);
    // Feeding 1 byte, 3 bytes or everything at once must all succeed. So the parser has to keep
    // its state across Feed calls when a header, path or size is split between pieces.
    for (size_t piece : {size_t{1}, size_t{3}, good.bytes.size()})
        EXPECT_TRUE(Parse(good, piece, good.bytes.size(), good.entries)) << "fed " << piece << " bytes at a time";

    struct Case {
        const char* what;
        std::function<void(RawArchive&)> make;
        int64_t sizeDelta = 0;    // the size the trailer gives, against the bytes there are
        int32_t entriesDelta = 0;
    };
    const Case cases[] = {
        {"a path with ..", [](auto& a) { a.Entry(kEntryFolder, 0, ".."); }},
        {"a path inside ..", [](auto& a) { a.Entry(kEntryFolder, 0, "lib"); a.Entry(kEntryFile, 0, "lib/../x", 0); }},
        {"an absolute path", [](auto& a) { a.Entry(kEntryFile, 0, "/etc/passwd", 0); }},
        {"an empty name", [](auto& a) { a.Entry(kEntryFolder, 0, "lib"); a.Entry(kEntryFile, 0, "lib//x", 0); }},
        {"a name .", [](auto& a) { a.Entry(kEntryFolder, 0, "lib"); a.Entry(kEntryFile, 0, "lib/./x", 0); }},
        {"a trailing slash", [](auto& a) { a.Entry(kEntryFolder, 0, "lib/"); }},
        {"a NUL in the path", [](auto& a) { a.Entry(kEntryFile, 0, std::string("a\0b", 3), 0); }},
        {"an empty path", [](auto& a) { a.Entry(kEntryFile, 0, "", 0); }},
        {"a file in no folder", [](auto& a) { a.Entry(kEntryFile, 0, "lib/x", 0); }},
        {"a path given twice", [](auto& a) { a.Entry(kEntryFile, 0, "x", 0); a.Entry(kEntryFile, 0, "x", 0); }},
        {"a folder over a file", [](auto& a) { a.Entry(kEntryFile, 0, "x", 0); a.Entry(kEntryFolder, 0, "x"); }},
        {"an unknown kind", [](auto& a) { a.Entry(3, 0, "x", 0); }},
        {"unknown flags", [](auto& a) { a.Entry(kEntryFile, 2, "x", 0); }},
        {"a flagged folder", [](auto& a) { a.Entry(kEntryFolder, kFlagExecutable, "x"); }},
        {"a size past the runtime", [](auto& a) { a.Entry(kEntryFile, 0, "x", uint64_t{1} << 62, 4); }},
        {"a file cut short", [](auto& a) { a.Entry(kEntryFile, 0, "x", 10, 4); }},
        {"an entry cut in its header", [](auto& a) { a.Entry(kEntryFile, 0, "x", 0); a.bytes.push_back(2); }},
        {"more bytes than the trailer says", [](auto& a) { a.Entry(kEntryFile, 0, "x", 4, 4); }, -1},
        {"fewer bytes than the trailer says", [](auto& a) { a.Entry(kEntryFile, 0, "x", 4, 4); }, 1},
        {"more entries than the trailer says", [](auto& a) { a.Entry(kEntryFile, 0, "x", 0); a.Entry(kEntryFile, 0, "y", 0); }, 0, -1},
        {"fewer entries than the trailer says", [](auto& a) { a.Entry(kEntryFile, 0, "x", 0); }, 0, 1},
    };
    // Each bad archive is fed 7 bytes at a time. It must fail as Damaged in Runtime, whether Feed
    // or Finish finds the fault.
    for (const Case& c : cases) {
        RawArchive a;
        c.make(a);
        // A sizeDelta of -1 makes the trailer claim one byte fewer than the entries hold, and +1
        // one byte more. entriesDelta does the same for the entry count.
        const auto read = Parse(a, 7, a.bytes.size() + c.sizeDelta, a.entries + c.entriesDelta);
        ASSERT_FALSE(read) << c.what;
        EXPECT_EQ(read.error().structure, Structure::Runtime) << c.what;
        EXPECT_EQ(read.error().category, ErrorCategory::Damaged) << c.what;
    }
}

}  // namespace
}  // namespace recplay::portable
