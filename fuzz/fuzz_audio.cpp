// An audio track of one coding kind (the target's FUZZ_AUDIO_KIND: 1 wave, 2 packed wave,
// 5 Layer III, 6 TrueSpeech) through the track reader and the audio decoder with the
// player's codec manager, so that the real decoders run. The input: byte n, n (at most 4)
// uint32 seek times in milliseconds, then the track. The track's layout and duration are
// read directly; then the decoder opens it from a file (it reads through a file stream of
// its own), decodes its first chunks, and after each seek the chunks from there.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/audiotrack.h"
#include "audio/audiotrackdecoder.h"
#include "fuzz/fuzzinput.h"
#include "platform/codecmanager.h"
#include "platform/layer3frames.h"
#include "platform/messages.h"
#include "platform/stream.h"

#ifndef FUZZ_AUDIO_KIND
#error "FUZZ_AUDIO_KIND names the audio coding kind"
#endif

namespace {

// The track file, one per process, in memory-backed storage.
const std::string& TrackPath() {
    static const std::string path = "/dev/shm/recplay-fuzz-audio-" + std::to_string(FUZZ_AUDIO_KIND) + "-" +
                                    std::to_string(getpid());
    return path;
}

void RemoveTrackFile() { std::remove(TrackPath().c_str()); }

bool WriteTrackFile(const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(TrackPath().c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// The track begins a little way into the file, as it does in a player file.
constexpr int64_t kTrackPos = 16;
constexpr int kChunksAtStart = 4;
constexpr int kChunksAfterSeek = 2;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    recplay::SetMessageHandler([](const std::string&) {});
    av_log_set_level(AV_LOG_QUIET);  // the codecs' complaints about damaged frames
    std::atexit(RemoveTrackFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace recplay;
    constexpr int32_t kind = FUZZ_AUDIO_KIND;
    fuzzing::FuzzInput in(data, size);
    std::vector<uint32_t> seeks(in.U8() % 5);
    for (uint32_t& ms : seeks) ms = in.U32();
    const auto track = in.Rest();
    std::vector<uint8_t> file(kTrackPos, 0x5A);
    file.insert(file.end(), track.begin(), track.end());
    const auto trackEnd = static_cast<int64_t>(file.size());

    MemoryStream memory{std::span<const uint8_t>(file)};
    if (auto layout = ReadAudioTrackLayout(memory, kind, kTrackPos, trackEnd)) {
        FUZZ_CHECK(layout->kind == kind && IsPlayablePcmFormat(layout->outputFormat));
        FUZZ_CHECK(layout->dataStart <= layout->dataEnd || kind == akPackedWave);
        FUZZ_CHECK(layout->dataEnd <= trackEnd);
        if (kind == akMpegLayer3) {
            FUZZ_CHECK(layout->blockOffsets.size() >= 2);
            FUZZ_CHECK(layout->dataStart + layout->blockOffsets.back() == layout->dataEnd);
        }
        if (const auto ms = AudioTrackDurationMs(memory, *layout)) FUZZ_CHECK(*ms >= 0);
    }
    if (kind == akMpegLayer3) {
        uint64_t next = 0;
        for (const Layer3Frame& f : FindLayer3Frames(track)) {
            FUZZ_CHECK(f.offset >= next && f.header.frameBytes > 0);
            next = uint64_t{f.offset} + f.header.frameBytes;
            FUZZ_CHECK(next <= track.size());
        }
    }

    if (!WriteTrackFile(file)) return 0;
    AudioTrackDecoder decoder(DefaultCodecManager());
    if (!decoder.OpenTrack(TrackPath(), kind, kTrackPos, trackEnd)) return 0;
    FUZZ_CHECK(IsPlayablePcmFormat(decoder.OutputFormat()));
    auto decode = [&](int chunks) {
        for (int i = 0; i < chunks; ++i) {
            const auto chunk = decoder.DecodeNext();
            if (!chunk) break;
            // Kinds 1 and 2 hand over stored bytes as they lie; the codecs give whole samples.
            if (kind == akMpegLayer3 || kind == akTrueSpeech) FUZZ_CHECK(chunk->size() % 2 == 0);
        }
    };
    decode(kChunksAtStart);
    for (const uint32_t ms : seeks) {
        decoder.SetSeekMs(ms);
        decode(kChunksAfterSeek);
    }
    decoder.CloseTrack();
    return 0;
}
