/*
 * Turns an export command's --from and --to texts into seconds, and those seconds into a half-open
 * frame range of the opened recording. ParseExportTimes runs first and fills only the seconds.
 * OpenExportRecording then checks the output name, opens the recording and, through
 * FindRangeFrames, sets first and end from those seconds, so the times must be parsed before it is
 * called.
 */
#include "tools/recpack/exportrange.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "tools/recpack/commandinputs.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/videoexport.h"
#include "video/recordingstate.h"

namespace recplay {

bool ParseExportTimes(const ExportCommand& c, ExportRange& range, std::ostream& err) {
    // Both options go through one loop; each tuple pairs an option's text with the field it fills
    // and the name used in the message.
    for (const auto& [text, target, name] :
         {std::tuple{&c.from, &range.fromSeconds, "--from"}, std::tuple{&c.to, &range.toSeconds, "--to"}}) {
        // An option not given leaves its field empty, which later stands for the recording's start
        // or end.
        if (!*text) continue;
        *target = ParseTime(**text);
        if (!*target) {
            err << name << " needs a time (seconds, M:SS or H:MM:SS), not '" << **text << "'\n";
            return false;
        }
    }
    // Checked only when both are given; equal times are refused too, since they would hold no
    // frame.
    if (range.fromSeconds && range.toSeconds && *range.toSeconds <= *range.fromSeconds) {
        err << "--to must lie after --from\n";
        return false;
    }
    return true;
}

namespace {

// Sets the frames whose times lie in [from, to) of the recording; false with the reason written
// to err when it has no frames, or none there.
bool FindRangeFrames(const RecordingState& state, const std::string& input, ExportRange& range,
                     std::ostream& err) {
    const int32_t interval = state.streamHeader.frameInterval;
    const int32_t count = state.FrameCount();
    // A zero interval would also divide by zero in frameAt below.
    if (interval < 1 || count < 1) {
        err << input << ": the recording has no frames to show\n";
        return false;
    }
    // First frame at or after the time, capped at count: with a 40 ms interval, 1.0 s gives 1000 /
    // 40 = 25 and 1.01 s gives 25.25, rounded up to 26. The 1e-9 keeps a quotient like
    // 25.0000000001 from float error from becoming 26.
    const auto frameAt = [&](double seconds) {
        return static_cast<int32_t>(
            std::min<double>(count, std::ceil(seconds * 1000.0 / interval - 1e-9)));
    };
    range.first = range.fromSeconds ? frameAt(*range.fromSeconds) : 0;
    range.end = range.toSeconds ? frameAt(*range.toSeconds) : count;
    // A --from at or past the recording's end gives first == end == count and lands here.
    if (range.first >= range.end) {
        err << "no frame lies in the range asked for (the recording lasts "
            << double(count) * interval / 1000.0 << " s)\n";
        return false;
    }
    return true;
}

}  // namespace

std::optional<PlayerRecording> OpenExportRecording(const ExportCommand& c, ExportRange& range,
                                                   std::ostream& err) {
    // Checked before the recording is opened, so a clash is refused without reading the input.
    if (!OutputIsNotAnInput(c.output, {c.input}, err)) return std::nullopt;
    auto recording = OpenPlayerRecording(c.input, c.recording, c.password, err);
    if (!recording || !FindRangeFrames(recording->State(), c.input, range, err)) return std::nullopt;
    return recording;
}

}  // namespace recplay
