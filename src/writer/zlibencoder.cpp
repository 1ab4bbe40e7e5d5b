/*
 * Compresses with libdeflate into one zlib stream, keeping one compressor per level in each thread
 * so that repeated calls at the same level skip the setup.
 */
#include "writer/zlibencoder.h"

#include <libdeflate.h>

#include <array>
#include <memory>
#include <stdexcept>

namespace recplay {

namespace {

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using CompressorPtr = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

// One compressor per level and thread, made on first use (they are costly to set up).
libdeflate_compressor* CompressorFor(int level) {
    // Indexed by the level itself, so slot 0 is never used; the range check below runs before any
    // indexing.
    thread_local std::array<CompressorPtr, 13> compressors;
    if (level < 1 || level > 12) throw std::invalid_argument("ZlibCompress: level outside 1 to 12");
    CompressorPtr& c = compressors[level];
    // A failed allocation leaves the slot empty, so the next call tries again.
    if (!c) c.reset(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
    return c.get();
}

}  // namespace

std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> bytes, int level) {
    libdeflate_compressor* compressor = CompressorFor(level);
    // Sized to libdeflate's upper bound for this input, then shrunk to the bytes actually written;
    // a return of 0 means the output did not fit.
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, bytes.size()));
    const size_t n =
        libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), out.data(), out.size());
    if (n == 0) throw std::runtime_error("ZlibCompress: output larger than its bound");
    out.resize(n);
    return out;
}

}  // namespace recplay
