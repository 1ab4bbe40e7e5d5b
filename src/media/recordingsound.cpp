#include "media/recordingsound.h"

#include "audio/audiotrackdecoder.h"
#include "platform/codecmanager.h"

namespace recplay {

namespace {
// A track decodes in chunks of about 30 seconds: this many chunks hold days of sound.
constexpr int kMaxChunks = 100000;
}  // namespace

std::optional<PcmSound> DecodeRecordingSound(const std::string& playerFile,
                                             const OpenedRecording& recording) {
    if (!recording.audio.audioStart) return std::nullopt;
    AudioTrackDecoder decoder(DefaultCodecManager());
    if (!decoder.OpenTrack(playerFile,
                           recording.state.playerSettings.Get(PlayerSettings::kAudioCodingKind),
                           *recording.audio.audioStart, recording.audio.audioLimit))
        return std::nullopt;
    const WaveFormat format = decoder.OutputFormat();
    if (format.nChannels < 1 || format.nSamplesPerSec < 1 ||
        (format.wBitsPerSample != 8 && format.wBitsPerSample != 16))
        return std::nullopt;
    PcmSound sound;
    sound.sampleRate = static_cast<int>(format.nSamplesPerSec);
    sound.channels = format.nChannels;
    for (int i = 0; i < kMaxChunks; ++i) {
        const auto chunk = decoder.DecodeNext();
        if (!chunk) break;
        if (format.wBitsPerSample == 8) {
            for (uint8_t b : *chunk)
                sound.samples.push_back(static_cast<int16_t>((int(b) - 128) << 8));
        } else {
            for (size_t b = 0; b + 1 < chunk->size(); b += 2)
                sound.samples.push_back(static_cast<int16_t>((*chunk)[b] | (*chunk)[b + 1] << 8));
        }
    }
    decoder.CloseTrack();
    // Whole sample frames only.
    sound.samples.resize(sound.samples.size() / sound.channels * sound.channels);
    return sound;
}

}  // namespace recplay
