/*
 * Finds the idle stretches of a recording in two passes. FindStillStretches walks the frame
 * records in order and flags each frame whose cursor position, cursor shape or tiles change what
 * the frame before it showed. KeepRuns turns the unflagged runs into stretches longer than the
 * minimum. KeepQuietParts then decodes the sound under each still stretch, LoudFrames flags the
 * frames under loud windows, and KeepRuns runs again. FindIdleStretches does both passes in that
 * order and closes the stream first; a requested stop makes either pass return empty.
 */
#include "idlestretches.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "audio/audiotrack.h"
#include "audio/audiotrackdecoder.h"
#include "container/formatconstants.h"
#include "container/playerfile.h"
#include "platform/codecmanager.h"
#include "platform/layer3driver.h"
#include "platform/stream.h"
#include "platform/truespeechdriver.h"
#include "video/recordingstate.h"

namespace recplay {

namespace {

// Hashes byteCount bytes at pos of the stream (a picture or a cursor shape); nothing when
// they cannot be read.
std::optional<size_t> HashBytes(Stream& stream, int64_t pos, int32_t byteCount,
                                std::vector<uint8_t>& buffer) {
    // A negative count fails before the stream is touched. The caller passes one buffer for every
    // call, and the whole buffer, as ReadBytes leaves it, is hashed.
    if (byteCount < 0 || !stream.Seek(pos) || !stream.ReadBytes(byteCount, buffer))
        return std::nullopt;
    // Equal hashes are later taken to mean equal bytes, so this one hash decides whether a picture
    // or shape counts as unchanged.
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

// Keeps the runs of frames with no flag set that are longer than minimumMs, within
// [first, first + flags.size()).
void KeepRuns(const std::vector<uint8_t>& flags, int32_t first, int32_t frameInterval,
              int32_t minimumMs, std::vector<IdleStretch>& out) {
    // -1 while outside a run; otherwise the index of the run's first quiet flag.
    int32_t start = -1;
    const auto n = static_cast<int32_t>(flags.size());
    // The extra step at i == n counts as not quiet, so a run that reaches the last flag is closed
    // and tested too.
    for (int32_t i = 0; i <= n; ++i) {
        const bool quiet = i < n && flags[static_cast<size_t>(i)] == 0;
        if (quiet && start < 0) start = i;
        if (!quiet && start >= 0) {
            // The length must be strictly over minimumMs. With a 100 ms interval and 3000 ms
            // minimum, a 30-frame run (exactly 3000) is dropped and a 31-frame run is kept.
            if (int64_t{i - start} * frameInterval > minimumMs)
                out.push_back({first + start, first + i});
            start = -1;
        }
    }
}

// A codec manager of the worker's own, with the player's drivers.
CodecManager& WorkerCodecs(std::unique_ptr<CodecManager>& codecs) {
    // Created on the first call only and owned by the caller's pointer; the returned reference is
    // valid while that pointer lives.
    if (!codecs) {
        codecs = std::make_unique<CodecManager>();
        codecs->Register(std::make_unique<Layer3Driver>());
        codecs->Register(std::make_unique<TrueSpeechDriver>());
    }
    return *codecs;
}

// Sets the flag of every frame of a stretch during which the sound is loud.
class LoudFrames {
public:
    // flags has one entry per frame of the stretch, starting at frame startMs / frameInterval; it
    // is held by reference and must outlive this object.
    LoudFrames(const WaveFormat& format, int64_t startMs, int32_t frameInterval,
               std::vector<uint8_t>& flags)
        : format_(format), startMs_(startMs), interval_(frameInterval), flags_(flags) {
        // The window size is counted in interleaved samples of all channels. At 44100 Hz stereo, a
        // 50 ms window holds 2205 × 2 = 4410 samples; at least one sample per channel keeps very
        // low rates closing windows.
        windowSamples_ =
            std::max<int64_t>(int64_t{format.nSamplesPerSec} * kSilenceWindowMs / 1000, 1) *
            format.nChannels;
        // 8-bit samples are unsigned around 128; any other width is read as 16-bit signed.
        const double full = format.wBitsPerSample == 8 ? 128.0 : 32768.0;
        // The squared threshold is compared against the mean square, so no square root is taken:
        // 0.01 × 32768 = 327.68, squared about 107375.
        limit_ = kSilenceRms * full * kSilenceRms * full;
    }

    // Takes the next PCM bytes of the sound.
    void Add(const std::vector<uint8_t>& pcm) {
        const bool eight = format_.wBitsPerSample == 8;
        const size_t step = eight ? 1 : 2;
        for (size_t i = 0; i + step <= pcm.size(); i += step) {
            // 8-bit silence is 128, so it is shifted to zero; 16-bit samples are little-endian.
            const double v = eight ? double(int(pcm[i]) - 128)
                                   : double(static_cast<int16_t>(pcm[i] | (pcm[i + 1] << 8)));
            sum_ += v * v;
            // All channels add into the same window sum.
            if (++inWindow_ == windowSamples_) EndWindow();
        }
    }
    // The time reached, in ms from the stretch's start.
    int64_t ReachedMs() const {
        const int64_t perSecond = int64_t{format_.nSamplesPerSec} * format_.nChannels;
        // Whole windows plus the partial one. At 44100 Hz stereo, 3 windows of 4410 plus 882
        // samples give 14112 × 1000 / 88200 = 160 ms.
        return (windowsDone_ * windowSamples_ + inWindow_) * 1000 / std::max<int64_t>(perSecond, 1);
    }

private:
    // Runs only when a window is full, so inWindow_ is never zero in the division.
    void EndWindow() {
        if (sum_ / double(inWindow_) > limit_) {
            // Window times are absolute in the recording: the stretch start plus 50 ms per
            // finished window.
            const int64_t from = startMs_ + windowsDone_ * kSilenceWindowMs;
            const int64_t to = from + kSilenceWindowMs - 1;
            const int64_t firstFrame = startMs_ / interval_;
            // Every frame whose interval overlaps the window is flagged. With a 40 ms interval and
            // a start at 1000 ms (frame 25), window 0 covers 1000–1049 ms, which is frames 25 and
            // 26, indices 0 and 1.
            for (int64_t f = from / interval_; f <= to / interval_; ++f) {
                const int64_t i = f - firstFrame;
                // The last window can run past the stretch's end; frames outside the stretch are
                // skipped.
                if (i >= 0 && i < static_cast<int64_t>(flags_.size()))
                    flags_[static_cast<size_t>(i)] = 1;
            }
        }
        ++windowsDone_;
        inWindow_ = 0;
        sum_ = 0;
    }

    WaveFormat format_;
    // Milliseconds from the recording's start; a multiple of interval_, since it is a frame number
    // times the interval.
    int64_t startMs_;
    int32_t interval_;
    std::vector<uint8_t>& flags_;
    int64_t windowSamples_ = 1;  // samples of all channels in a window
    double limit_ = 0;           // the mean square a loud window exceeds
    int64_t inWindow_ = 0;
    int64_t windowsDone_ = 0;
    double sum_ = 0;
};

}  // namespace

IdleRecording IdleRecordingOf(const RecordingState& state) {
    IdleRecording r;
    r.layout.limit = state.frameStreamLimit;
    r.layout.cursorRecorded = state.CursorRecorded();
    r.layout.width = state.streamHeader.width;
    r.layout.height = state.streamHeader.height;
    // The first record lies a fixed format offset past the start of the frame stream.
    r.firstRecord = state.frameStreamStart + format::kFirstRecordOffset;
    r.frameCount = state.FrameCount();
    r.frameInterval = state.streamHeader.frameInterval;
    return r;
}

std::optional<IdleSoundTrack> IdleSoundTrackOf(const std::string& path,
                                               const PlayerSettings& settings,
                                               const AudioLocation& audio) {
    // A recording with no audio start has no track to listen to.
    if (!audio.audioStart) return std::nullopt;
    return IdleSoundTrack{path, settings.Get(PlayerSettings::kAudioCodingKind), *audio.audioStart,
                          audio.audioLimit};
}

std::vector<IdleStretch> FindStillStretches(Stream& stream, const IdleRecording& recording,
                                            int32_t minimumMs, std::stop_token stop) {
    std::vector<IdleStretch> out;
    const RecordLayout& layout = recording.layout;
    // With one frame or fewer there is no pair of frames to compare.
    if (recording.frameCount <= 1 || recording.frameInterval <= 0) return out;
    // changed[f − 1]: frame f changes something of what frame f − 1 shows.
    std::vector<uint8_t> changed(static_cast<size_t>(recording.frameCount - 1), 1);
    FrameRecord record;
    std::vector<uint8_t> buffer;
    // Records are read back to back: each record's end is where the next one starts.
    int64_t pos = recording.firstRecord;
    int32_t cursorX = 0, cursorY = 0;
    // Stays empty after a shape that cannot be hashed, so the next shape also counts as a change.
    std::optional<size_t> shape;  // the hash of the cursor shape in use
    // The last whole picture's hash, while nothing has changed since.
    bool wholeKnown = false;
    size_t whole = 0;
    int32_t readable = recording.frameCount;
    for (int32_t f = 0; f < recording.frameCount; ++f) {
        // The stop token is checked once every 256 frames.
        if ((f & 255) == 0 && stop.stop_requested()) return {};
        // Frames from f on are unknown; they are flagged as changed below.
        if (!ReadFrameRecord(stream, layout, pos, f, record)) {
            readable = f;
            break;
        }
        pos = record.end;
        bool change = f == 0;
        if (record.hasCursor) {
            const CursorBlock& c = record.cursor;
            if (c.x != cursorX || c.y != cursorY) change = true;
            cursorX = c.x;
            cursorY = c.y;
            // A record with no shape bytes leaves the shape in use as it is.
            if (c.shapeSize > 0) {
                const auto hash = HashBytes(stream, c.shapePos, c.shapeSize, buffer);
                if (!hash || hash != shape) change = true;
                shape = hash;
            }
        }
        // Only a single tile covering exactly the whole picture counts as a key frame.
        const bool wholeTile = record.tiles.size() == 1 && record.tiles[0].left == 0 &&
                               record.tiles[0].top == 0 && record.tiles[0].right == layout.width &&
                               record.tiles[0].bottom == layout.height;
        if (wholeTile) {
            // A picture written whole (a key frame): the same bytes as the last one, with
            // nothing changed between them, show the same picture.
            const TileRef& t = record.tiles[0];
            const auto hash = HashBytes(stream, t.picturePos, t.pictureSize, buffer);
            // The first key frame, or one after any partial tile, always counts as a change,
            // because wholeKnown is false then.
            if (!hash || !wholeKnown || *hash != whole) change = true;
            wholeKnown = hash.has_value();
            whole = hash.value_or(0);
        } else if (!record.tiles.empty()) {
            // A partial tile alters the picture, so the last whole picture no longer describes it.
            change = true;
            wholeKnown = false;
        }
        // Frame 0 has no predecessor and so no flag; frame f is stored at index f − 1.
        if (f > 0) changed[static_cast<size_t>(f - 1)] = change ? 1 : 0;
    }
    // Frames past a record that cannot be read are not known to be still.
    if (readable < recording.frameCount)
        std::fill(changed.begin() + std::max(readable - 1, 0), changed.end(), uint8_t{1});
    // The first flag belongs to frame 1. If readable is 5, flags from index 4 (frame 5) on are
    // set, so no run passes frame 4.
    KeepRuns(changed, 1, recording.frameInterval, minimumMs, out);
    return out;
}

std::vector<IdleStretch> KeepQuietParts(const std::vector<IdleStretch>& still,
                                        const IdleSoundTrack* sound, int32_t frameInterval,
                                        int32_t minimumMs, std::stop_token stop) {
    if (!sound || still.empty() || frameInterval <= 0) return still;
    // Declared before the decoder, so it is destroyed after it and the decoder's reference stays
    // valid.
    std::unique_ptr<CodecManager> codecs;
    AudioTrackDecoder decoder(WorkerCodecs(codecs));
    // A track that fails to open leaves the still stretches as they are.
    if (!decoder.OpenTrack(sound->path, sound->kind, sound->trackPos, sound->trackEnd))
        return still;
    const WaveFormat format = decoder.OutputFormat();
    // LoudFrames only reads 8-bit and 16-bit PCM.
    if (!IsPlayablePcmFormat(format)) return still;
    std::vector<IdleStretch> out;
    for (const IdleStretch& s : still) {
        if (stop.stop_requested()) return {};
        // For a stretch of frames 40 to 70 at 100 ms: start 4000 ms, length 3000 ms, 30 loud
        // flags.
        const int64_t startMs = int64_t{s.first} * frameInterval;
        const int64_t lengthMs = int64_t{s.end - s.first} * frameInterval;
        std::vector<uint8_t> loud(static_cast<size_t>(s.end - s.first), 0);
        LoudFrames levels(format, startMs, frameInterval, loud);
        // The decoder is placed again at each stretch's start.
        decoder.SetSeekMs(startMs);
        int emptyChunks = 0;
        // The empty-chunk counter bounds a decoder that keeps giving nothing; it resets on any
        // chunk with bytes.
        while (levels.ReachedMs() < lengthMs && emptyChunks < 64) {
            if (stop.stop_requested()) return {};
            // Past the end of the track (or a chunk that cannot be decoded) nothing plays.
            const auto chunk = decoder.DecodeNext();
            // The rest of the stretch keeps its flags at 0, so it counts as quiet.
            if (!chunk) break;
            emptyChunks = chunk->empty() ? emptyChunks + 1 : 0;
            levels.Add(*chunk);
        }
        // A loud frame splits the stretch; each part must again be longer than minimumMs to be
        // kept.
        KeepRuns(loud, s.first, frameInterval, minimumMs, out);
    }
    return out;
}

std::vector<IdleStretch> FindIdleStretches(const std::string& path, const IdleRecording& recording,
                                           const IdleSoundTrack* sound, int32_t minimumMs,
                                           std::stop_token stop) {
    FileStream stream;
    // A file that cannot be opened gives no stretches.
    if (!stream.Open(path)) return {};
    const auto still = FindStillStretches(stream, recording, minimumMs, stop);
    // Closed before the sound is decoded; the decoder opens the track by its own path.
    stream.Close();
    return KeepQuietParts(still, sound, recording.frameInterval, minimumMs, stop);
}

}  // namespace recplay
