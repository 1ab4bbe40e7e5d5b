#pragma once
// Small fixtures of the audio tests: sample patterns no offset mistake can match, tracks
// placed in a file between foreign bytes, and a recorder of the messages shown.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/stream.h"

namespace recplay::testing {

// The byte at position i of an endless sample pattern; no shifted copy of it matches itself.
inline uint8_t PatternByte(uint64_t i) {
    uint64_t x = i * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    return static_cast<uint8_t>(x >> 56);
}

inline std::vector<uint8_t> Pattern(uint64_t from, uint64_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint64_t i = 0; i < count; ++i) bytes[i] = PatternByte(from + i);
    return bytes;
}

inline std::vector<uint8_t> Tail(const std::vector<uint8_t>& bytes, int64_t from) {
    if (from >= static_cast<int64_t>(bytes.size())) return {};
    return {bytes.begin() + from, bytes.end()};
}

// A file on disk that goes away with the object.
class TempFile {
public:
    explicit TempFile(std::span<const uint8_t> bytes) {
        static int counter = 0;
        path_ = ::testing::TempDir() + "recplay_audio_" + std::to_string(::getpid()) + "_" +
                std::to_string(counter++) + ".bin";
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// A track with foreign bytes before it and after it, as it lies in a player file.
struct PlacedTrack {
    static constexpr int64_t kBefore = 1000;
    static constexpr int64_t kAfter = 3000;

    explicit PlacedTrack(const std::vector<uint8_t>& track) : file(Build(track)) {
        trackPos = kBefore;
        trackEnd = kBefore + static_cast<int64_t>(track.size());
    }
    static std::vector<uint8_t> Build(const std::vector<uint8_t>& track) {
        std::vector<uint8_t> bytes;
        bytes.reserve(kBefore + track.size() + kAfter);
        bytes.resize(static_cast<size_t>(kBefore), 0xA5);
        bytes.insert(bytes.end(), track.begin(), track.end());
        bytes.insert(bytes.end(), static_cast<size_t>(kAfter), 0x5A);
        return bytes;
    }

    TempFile file;
    int64_t trackPos = 0;
    int64_t trackEnd = 0;
};

// Records the texts shown while it lives.
class MessageRecorder {
public:
    MessageRecorder() {
        previous_ = SetMessageHandler([this](const std::string& text) { texts.push_back(text); });
    }
    ~MessageRecorder() { SetMessageHandler(previous_); }
    std::vector<std::string> texts;

private:
    MessageHandler previous_;
};

// Every chunk the decoder gives until it gives none, joined (at most limit chunks).
template <class Decoder>
std::vector<uint8_t> DecodeAll(Decoder& decoder, std::vector<size_t>* chunkSizes = nullptr,
                               int limit = 1000) {
    std::vector<uint8_t> all;
    for (int i = 0; i < limit; ++i) {
        auto chunk = decoder.DecodeNext();
        if (!chunk) break;
        if (chunkSizes) chunkSizes->push_back(chunk->size());
        all.insert(all.end(), chunk->begin(), chunk->end());
    }
    return all;
}

}  // namespace recplay::testing
