#pragma once
// A recording copied out of a player file, to be put into another one (a catalog, or a file
// of its own), with its lock changed on the way: every protected picture's scrambled region
// is restored with the old key and scrambled again with the new one, and the recording's
// trailer names the new lock. Its offsets count from its origin offset (where it began in its
// first file): the audio locator and the origin move with it.

#include <cstdint>
#include <span>
#include <vector>

#include "container/result.h"
#include "container/structures.h"
#include "video/scramble.h"

namespace recplay {

class Stream;

// The bytes of the recording `entry` of the player file behind stream, whose pictures are
// protected as `from` says (the file's lock with its accepted password), locked as `to`
// says, to begin at offset `origin` of its new file. An error names what of the recording
// cannot be read.
Result<std::vector<uint8_t>> CopyRecording(Stream& stream, const CatalogEntry& entry,
                                           const Protection& from, const Protection& to,
                                           int32_t origin);

// Moves a recording's bytes, as they lie in a player file, to begin at offset origin of
// another one: its audio locator and its trailer's origin offset change, nothing else.
Result<void> MoveRecordingBytes(std::span<uint8_t> bytes, int32_t origin);

// The lock fields a trailer carries for a protection: its key number or its password's hash.
int32_t TrailerKeyNumber(const Protection& protection);
int32_t TrailerPasswordHash(const Protection& protection);

}  // namespace recplay
