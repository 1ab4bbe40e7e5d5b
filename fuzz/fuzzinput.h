#pragma once
// The front of a fuzz input read as little-endian numbers (the parameters of a call: a tile
// rectangle, a capacity, seek targets), the rest handed over as the bytes under test. A
// number that runs past the input reads as zero, so every input is a valid one. The seed
// program writes its seeds with the same layout (fuzz/seedlayout.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <span>
#include <string>

namespace recplay::fuzzing {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }

    // n bytes (fewer when the input ends first).
    std::span<const uint8_t> Bytes(size_t n) {
        n = std::min(n, size_ - pos_);
        std::span<const uint8_t> out(data_ + pos_, n);
        pos_ += n;
        return out;
    }
    // Everything not taken yet.
    std::span<const uint8_t> Rest() { return Bytes(size_ - pos_); }
    size_t Remaining() const { return size_ - pos_; }

private:
    uint64_t Take(int n) {
        uint64_t v = 0;
        for (int i = 0; i < n && pos_ < size_; ++i, ++pos_) v |= uint64_t{data_[pos_]} << (8 * i);
        return v;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A tile side from a 16-bit input number: 1 … 2048.
inline int32_t TileSide(uint16_t v) { return 1 + v % 2048; }

// Stops the run with a message when a property the code promises does not hold: libFuzzer
// reports it like a crash, with the input that broke it.
[[noreturn]] inline void Violated(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}
#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) ::recplay::fuzzing::Violated(#condition " (" __FILE__ ")"); \
    } while (0)

}  // namespace recplay::fuzzing
