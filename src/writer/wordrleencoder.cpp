#include "writer/wordrleencoder.h"

#include <algorithm>

namespace recplay {

namespace {

// Words of a run marker; a run is worth writing when it is longer than a marker.
constexpr size_t kMarkerWords = 4;
constexpr size_t kMaxRun = 0xFFFF;

// Collects output words, remembering whether the last one was a literal zero.
class WordSink {
public:
    explicit WordSink(size_t reserve) { out_.reserve(reserve); }

    void Literal(uint16_t w) {
        out_.push_back(w);
        lastWasLiteralZero_ = w == 0;
    }
    void Run(uint16_t value, size_t count) {
        out_.insert(out_.end(), {0, 0, static_cast<uint16_t>(count), value});
        lastWasLiteralZero_ = false;
    }
    bool LastWasLiteralZero() const { return lastWasLiteralZero_; }
    // Turns a trailing literal zero into a run of one zero.
    void RewriteLastZeroAsRun() {
        out_.pop_back();
        Run(0, 1);
    }
    std::vector<uint16_t>& Words() { return out_; }

private:
    std::vector<uint16_t> out_;
    bool lastWasLiteralZero_ = false;
};

}  // namespace

std::vector<uint8_t> EncodeWordRle(std::span<const uint16_t> words) {
    const size_t n = words.size();
    WordSink sink(n + 8);
    if (n <= kMarkerWords) {
        // The decoder's loop never starts on fewer than five words: all of it is literal.
        for (uint16_t w : words) sink.Literal(w);
    } else {
        // words[0] and the last three words are literal; the middle is coded. Inside the
        // middle a literal zero is only ever followed by a non-zero literal or by a run
        // marker (whose second word is zero), so the decoder never sees 0, 0, non-zero
        // starting on a literal. Zero stretches of two or more are therefore always runs.
        sink.Literal(words[0]);
        const size_t middleEnd = n - 3;
        size_t i = 1;
        while (i < middleEnd) {
            const uint16_t value = words[i];
            size_t j = i + 1;
            while (j < middleEnd && words[j] == value) ++j;
            size_t length = j - i;
            const size_t minRun = value == 0 ? 2 : kMarkerWords + 1;
            while (length >= minRun) {
                const size_t chunk = std::min(length, kMaxRun);
                sink.Run(value, chunk);
                length -= chunk;
            }
            for (; length > 0; --length) sink.Literal(value);
            i = j;
        }
        // A literal zero just before the tail 0, non-zero would read as a run marker.
        if (sink.LastWasLiteralZero() && words[middleEnd] == 0 && words[middleEnd + 1] != 0)
            sink.RewriteLastZeroAsRun();
        for (size_t k = middleEnd; k < n; ++k) sink.Literal(words[k]);
    }

    const std::vector<uint16_t>& out = sink.Words();
    std::vector<uint8_t> bytes(out.size() * 2);
    for (size_t k = 0; k < out.size(); ++k) {
        bytes[2 * k] = static_cast<uint8_t>(out[k]);
        bytes[2 * k + 1] = static_cast<uint8_t>(out[k] >> 8);
    }
    return bytes;
}

std::vector<uint8_t> EncodeWordRleBytes(std::span<const uint8_t> bytes) {
    std::vector<uint16_t> words((bytes.size() + 1) / 2);
    for (size_t k = 0; k < bytes.size(); ++k)
        words[k / 2] |= static_cast<uint16_t>(bytes[k] << (8 * (k % 2)));
    return EncodeWordRle(words);
}

}  // namespace recplay
