#pragma once
// Player files: a program image followed by one recording, or by several recordings with a
// catalog.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/structures.h"
#include "writer/recordingwriter.h"

namespace recplay {

// The program image, then the recording written to begin right after it.
std::vector<uint8_t> MakeSingleRecordingPlayerFile(std::span<const uint8_t> program,
                                                   const RecordingWriter& recording);

// One recording of a catalog file: its menu title (at most 51 characters are kept) and its
// bytes as some RecordingWriter::Finish made them, for whatever origin offset.
struct CatalogRecording {
    std::string title;
    std::vector<uint8_t> bytes;
};

// What ends a catalog file: one entry per recording (its title and where it lies) and the
// catalog trailer. Throws std::invalid_argument for a count outside 1 … 50.
std::vector<uint8_t> CatalogEnd(const std::vector<CatalogEntry>& entries, int32_t keyNumber,
                                int32_t passwordHash);

// The program image, the recordings unchanged one after another, one catalog entry per
// recording and the catalog trailer. The key number and password hash protect the whole
// file; the recordings' pictures must have been scrambled to match. Throws
// std::invalid_argument for a count outside 1 … 50 and std::length_error past 2 GiB.
std::vector<uint8_t> MakeCatalogPlayerFile(std::span<const uint8_t> program,
                                           const std::vector<CatalogRecording>& recordings,
                                           int32_t keyNumber, int32_t passwordHash);

}  // namespace recplay
