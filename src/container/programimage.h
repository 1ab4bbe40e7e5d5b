#pragma once
// The program image in front of a player file's recordings: where an ELF program's own bytes
// end, so that a file without a signature at its end can be told apart as a player file cut
// short (a program with more, or fewer, bytes than its image) from any other file.

#include <cstdint>
#include <optional>

namespace recplay {

class Stream;

// The end of the ELF program image at the start of stream: the furthest end of its program
// segments' file bytes and of its section header table, as its headers declare them (which
// may lie past the stream's end when the file was cut). Nothing when the stream does not
// begin with a little-endian ELF header of 32 or 64 bits, or its headers cannot be read.
std::optional<int64_t> ElfImageEnd(Stream& stream);

}  // namespace recplay
