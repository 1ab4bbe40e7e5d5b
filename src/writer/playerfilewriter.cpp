/*
 * Assembles player files by appending recording bytes after a program image. A single recording is
 * finished by its writer with the program's size as its origin, so its offsets match where it
 * lands. A catalog file copies the recordings unchanged and records each one's start and end in a
 * catalog entry. It ends with those entries and a trailer from CatalogEnd.
 */
#include "writer/playerfilewriter.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "container/formatconstants.h"
#include "platform/stream.h"

namespace recplay {


std::vector<uint8_t> MakeSingleRecordingPlayerFile(std::span<const uint8_t> program,
                                                   const RecordingWriter& recording) {
    // Finish takes the origin as an int32, so the program image size must fit one.
    if (program.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("player file: program image larger than 2 GiB");
    // The program's size becomes the recording's origin, because the recording starts right after
    // the image.
    const std::vector<uint8_t> bytes = recording.Finish(static_cast<int32_t>(program.size()));
    std::vector<uint8_t> file(program.begin(), program.end());
    file.insert(file.end(), bytes.begin(), bytes.end());
    return file;
}

std::vector<uint8_t> CatalogEnd(const std::vector<CatalogEntry>& entries, int32_t keyNumber,
                                int32_t passwordHash) {
    const int64_t n = static_cast<int64_t>(entries.size());
    // CatalogEnd checks the count itself, so a direct caller gets the same bounds as
    // MakeCatalogPlayerFile.
    if (n < 1 || n > format::kMaxCatalogEntries)
        throw std::invalid_argument("player file: a catalog holds 1 to 50 recordings");
    std::vector<uint8_t> out;
    // The reserve is exact: n fixed-size entries plus one trailer.
    out.reserve(static_cast<size_t>(n * format::kCatalogEntrySize + format::kCatalogTrailerSize));
    for (const CatalogEntry& entry : entries) {
        const auto bytes = entry.ToBytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    CatalogTrailer trailer;
    trailer.count = static_cast<int32_t>(n);
    trailer.keyNumber = keyNumber;
    trailer.passwordHash = passwordHash;
    const auto trailerBytes = trailer.ToBytes();
    out.insert(out.end(), trailerBytes.begin(), trailerBytes.end());
    return out;
}

std::vector<uint8_t> MakeCatalogPlayerFile(std::span<const uint8_t> program,
                                           const std::vector<CatalogRecording>& recordings,
                                           int32_t keyNumber, int32_t passwordHash) {
    const int64_t n = static_cast<int64_t>(recordings.size());
    if (n < 1 || n > format::kMaxCatalogEntries)
        throw std::invalid_argument("player file: a catalog holds 1 to 50 recordings");
    // The total is summed in 64 bits, so a file past the int32 range is caught before anything is
    // copied. Every start and end offset cast below then fits.
    int64_t total = static_cast<int64_t>(program.size()) + format::kCatalogTrailerSize +
                    n * format::kCatalogEntrySize;
    for (const CatalogRecording& r : recordings) total += static_cast<int64_t>(r.bytes.size());
    if (total > std::numeric_limits<int32_t>::max())
        throw std::length_error("player file: larger than 2 GiB");

    std::vector<uint8_t> file;
    file.reserve(static_cast<size_t>(total));
    file.insert(file.end(), program.begin(), program.end());
    std::vector<CatalogEntry> entries;
    for (const CatalogRecording& r : recordings) {
        CatalogEntry entry;
        entry.title = r.title;
        // Start and end are absolute file offsets, taken before and after the copy. With a
        // 1000-byte program and recordings of 300 and 200 bytes, the entries are 1000–1300 and
        // 1300–1500.
        entry.start = static_cast<int32_t>(file.size());
        file.insert(file.end(), r.bytes.begin(), r.bytes.end());
        entry.end = static_cast<int32_t>(file.size());
        entries.push_back(entry);
    }
    // The recordings' bytes are not altered here; only the entries record where they lie.
    const std::vector<uint8_t> end = CatalogEnd(entries, keyNumber, passwordHash);
    file.insert(file.end(), end.begin(), end.end());
    return file;
}

}  // namespace recplay
