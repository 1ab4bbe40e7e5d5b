#pragma once
// Idle stretches of a recording: frames in a row on which nothing changes (no tile, the
// cursor still, its shape the same) and the sound stays quiet. They are found from the frame
// records (no picture is decoded) and the decoded sound: by the player on a worker thread
// (shell/idlefinder), and by recpack for the page it exports.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "container/result.h"
#include "video/framerecord.h"

namespace recplay {

class Stream;

// Frames first … end − 1 show what frame first − 1 shows, in silence.
struct IdleStretch {
    int32_t first = 0;
    int32_t end = 0;
    bool operator==(const IdleStretch&) const = default;
};

// Where a recording's frame records lie.
struct IdleRecording {
    RecordLayout layout;
    int64_t firstRecord = 0;  // the record of frame 0
    int32_t frameCount = 0;
    int32_t frameInterval = 100;  // ms
};

struct RecordingState;
// Where the frame records of an opened recording lie.
IdleRecording IdleRecordingOf(const RecordingState& state);

// A sound track to listen to: where it lies in the player file and its coding kind.
struct IdleSoundTrack {
    std::string path;  // the player file (a path of its SameFile)
    int32_t kind = 0;
    int64_t trackPos = 0;
    int64_t trackEnd = 0;
};

struct AudioLocation;
struct PlayerSettings;
// The sound track of a recording in the player file at path, placed as audio says and coded
// as its settings say; nothing when it has none.
std::optional<IdleSoundTrack> IdleSoundTrackOf(const std::string& path,
                                               const PlayerSettings& settings,
                                               const AudioLocation& audio);

// Still and quiet stretches longer than this are passed over unless the viewer chooses
// another length (the player's default, and the share page's).
inline constexpr int32_t kDefaultIdleMinimumMs = 3000;

// Sound counts as quiet while the RMS level of every window of kSilenceWindowMs stays
// under kSilenceRms of full scale (−40 dBFS: under speech, above a quiet room's hiss).
inline constexpr int32_t kSilenceWindowMs = 50;
inline constexpr double kSilenceRms = 0.01;

// The runs of frames longer than minimumMs on which no record changes anything. A key frame
// (the whole picture written anew) counts as a change unless its picture bytes and cursor
// shape equal those of the last whole picture with nothing changed since. A record that
// cannot be read ends the search: the runs found before it are kept. Gives up (empty) when
// stop is requested.
std::vector<IdleStretch> FindStillStretches(Stream& stream, const IdleRecording& recording,
                                            int32_t minimumMs, std::stop_token stop = {});

// The parts longer than minimumMs of the still stretches over which the decoded sound stays
// quiet. Without a track that opens, the stretches stay as they are.
std::vector<IdleStretch> KeepQuietParts(const std::vector<IdleStretch>& still,
                                        const IdleSoundTrack* sound, int32_t frameInterval,
                                        int32_t minimumMs, std::stop_token stop = {});

// Both steps on a player file: the idle stretches of one recording.
std::vector<IdleStretch> FindIdleStretches(const std::string& path, const IdleRecording& recording,
                                           const IdleSoundTrack* sound, int32_t minimumMs,
                                           std::stop_token stop = {});

}  // namespace recplay
