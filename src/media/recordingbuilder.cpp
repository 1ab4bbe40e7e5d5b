#include "media/recordingbuilder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "audio/audiotrack.h"
#include "container/formatconstants.h"
#include "media/audioinput.h"
#include "media/avhelpers.h"
#include "media/videoinput.h"
#include "writer/changedareas.h"
#include "writer/recordingstreamwriter.h"

namespace recplay {

namespace {

constexpr int kBlockSize = 32;
constexpr int kMaxRects = 48;
constexpr int kMaxDefaultRate = 30;
// Coding noise of lossy inputs that a frame may carry without becoming a tile.
constexpr ChangeTolerance kLossyTolerance{32, 2.0};
// How `auto` looks at the content: the first seconds of the range, at most so many frames.
constexpr double kSampleSeconds = 3;
constexpr int kSampleFrames = 30;

void CheckOptions(const BuildOptions& o) {
    if (o.framesPerSecond && (*o.framesPerSecond < 1 || *o.framesPerSecond > 60))
        throw std::invalid_argument("--fps takes 1 to 60 frames per second");
    if (o.keyFrameSeconds < 1 || o.keyFrameSeconds > 3600)
        throw std::invalid_argument("--key-seconds takes 1 to 3600 seconds");
    if (o.jpegQuality < 1 || o.jpegQuality > 100)
        throw std::invalid_argument("a JPEG quality is 1 to 100");
    if (o.from < 0) throw std::invalid_argument("--from must not be negative");
    if (o.to && *o.to <= o.from) throw std::invalid_argument("--to must lie after --from");
}

void CheckSize(const std::string& path, int width, int height) {
    if (width > format::kMaxFrameDimension || height > format::kMaxFrameDimension ||
        int64_t{width} * height > format::kMaxFramePixels)
        throw MediaError(path + ": the video is " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels; the player plays at most " +
                         std::to_string(format::kMaxFrameDimension) + " pixels a side and " +
                         std::to_string(format::kMaxFramePixels / (1024 * 1024)) +
                         " Mi pixels in all");
}

// The 32-pixel tiles of rect, clipped to it.
template <typename F>
void ForEachTile(const QRect& rect, F f) {
    for (int y = rect.top(); y <= rect.bottom(); y += kBlockSize)
        for (int x = rect.left(); x <= rect.right(); x += kBlockSize)
            f(QRect(x, y, kBlockSize, kBlockSize).intersected(rect));
}

// The area of the tiles looked at, and that of the photo-like ones among them: the pictures
// are coded as photos when those cover more than half.
struct PhotoLikeArea {
    int64_t photo = 0, all = 0;

    void Add(const QImage& picture, const QRect& rect, int slack) {
        ForEachTile(rect, [&](const QRect& tile) {
            const int64_t area = int64_t{tile.width()} * tile.height();
            all += area;
            if (FlatShare(picture, tile, slack) < kPhotoFlatShare) photo += area;
        });
    }
    TileCoding Coding() const { return photo * 2 > all ? TileCoding::Jpeg : TileCoding::Lossless; }
};

// `auto`: the share of photo-like pixels among the first picture and the changed areas of the
// pictures that follow in the first seconds of the range. The format holds one coding for all
// the tiles of a recording, so the tiles' verdicts are summed by area.
TileCoding DecideCoding(const BuildOptions& o, bool lossless, const ChangeTolerance& tolerance) {
    VideoInput video(o.input, o.interrupted);
    video.SeekBefore(o.from);
    TimedPicture p;
    QImage previous;
    PhotoLikeArea area;
    const int slack = lossless ? 0 : 2;
    for (int frames = 0; frames < kSampleFrames && video.Next(p);) {
        if (p.seconds < o.from) continue;
        if ((o.to && p.seconds >= *o.to) || p.seconds > o.from + kSampleSeconds) break;
        const std::vector<QRect> rects =
            previous.isNull() ? std::vector<QRect>{p.picture.rect()}
                              : ChangedAreas(previous, p.picture, kBlockSize, INT_MAX, tolerance);
        for (const QRect& r : rects) area.Add(p.picture, r, slack);
        previous = p.picture;  // the next picture gets a buffer of its own
        ++frames;
    }
    return area.Coding();
}

RecordingOptions RecordingOptionsFor(const BuildOptions& o, int width, int height, int interval,
                                     int fps, TileCoding coding) {
    RecordingOptions r;
    r.width = width;
    r.height = height;
    r.frameInterval = interval;
    r.keyFrameInterval = o.keyFrameSeconds * fps;
    r.cursorRecorded = false;  // a video carries its cursor in its pictures
    r.picture = PictureOptionsFor(coding, o.jpegQuality);
    r.protection = o.protection;
    r.keyNumber = o.keyNumber;
    r.password = o.password;
    if (!o.overlayText.empty()) {
        r.overlay.text = o.overlayText;
        r.overlay.x = 8;
        r.overlay.y = 8;
        r.overlay.fontSize = 12;
        r.overlay.fontName = std::string(format::kDisplayFontFace);
        r.overlay.color = 0x0000FFFF;  // yellow, as 0x00BBGGRR
        r.overlay.bold = true;
    }
    r.settings = StandardPlayerSettings(o.windowTitle);
    return r;
}


void AddPicture(RecordingStreamWriter& writer, const QImage& picture,
                const ChangeTolerance& tolerance) {
    if (writer.Frames().NextIsKeyFrame()) {
        writer.AddFrameTiles({}, {{picture.rect(), picture}});
        return;
    }
    // Against the picture the player holds, so that differences under the tolerance never
    // add up over frames.
    FrameTiles tiles;
    for (const QRect& r :
         ChangedAreas(writer.Frames().CurrentPicture(), picture, kBlockSize, kMaxRects, tolerance))
        tiles.emplace_back(r, picture.copy(r));
    writer.AddFrameTiles({}, tiles);
}

std::string TooLong(const BuildOptions& o) {
    const auto seconds = static_cast<int64_t>(o.maxSeconds);
    const std::string bound = seconds % 3600 == 0 ? std::to_string(seconds / 3600) + " hours"
                                                  : std::to_string(seconds) + " seconds";
    return o.input + ": the recording would last more than " + bound +
           "; choose a part of it with --from and --to";
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", s);
    return text;
}

}  // namespace

double FlatShare(const QImage& picture, const QRect& tile, int slack) {
    if (tile.width() < 2 || tile.height() < 1) return 1;
    int64_t flat = 0;
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = tile.left() + 1; x <= tile.right(); ++x) {
            const QRgb a = row[x - 1], b = row[x];
            flat += std::abs(qRed(a) - qRed(b)) <= slack &&
                    std::abs(qGreen(a) - qGreen(b)) <= slack &&
                    std::abs(qBlue(a) - qBlue(b)) <= slack;
        }
    }
    return double(flat) / (double(tile.width() - 1) * tile.height());
}

namespace {

BuiltRecording Build(const BuildOptions& o, ByteSink& out, ByteSink* soundSpill,
                     const std::function<bool(const BuildProgress&)>& progress) {
    VideoInput video(o.input, o.interrupted, o.notice);
    CheckSize(o.input, video.Width(), video.Height());
    const bool lossless = video.Lossless();
    const ChangeTolerance tolerance = lossless ? ChangeTolerance{} : kLossyTolerance;
    const double inputRate = video.FrameRate();
    const int fps = o.framesPerSecond.value_or(
        inputRate > 0 ? std::clamp(static_cast<int>(std::lround(inputRate)), 1, kMaxDefaultRate)
                      : 10);
    const int interval = static_cast<int>(std::lround(1000.0 / fps));
    TileCoding coding = o.coding;
    if (coding == TileCoding::Auto) coding = DecideCoding(o, lossless, tolerance);

    std::unique_ptr<SoundInput> sound;
    if (o.sound != SoundCoding::None) sound = SoundInput::Open(o.input, o.from, o.interrupted);
    StreamSound streamSound;
    if (sound) streamSound = {o.sound, sound->Channels(), sound->SampleRate(), soundSpill};
    RecordingStreamWriter writer(
        RecordingOptionsFor(o, video.Width(), video.Height(), interval, fps, coding), out,
        streamSound);
    // The sound up to the end of frame `frames`.
    const auto soundTo = [&](int64_t frames) {
        if (!sound) return;
        sound->ReadTo(std::llround(double(frames) * interval * sound->SampleRate() / 1000.0),
                      [&](std::span<const int16_t> samples) { writer.AddSound(samples); });
    };
    // Whether the input's sound runs on through [from, to) (seconds of the input).
    const auto soundRunsThrough = [&](double from, double to) {
        if (sound) return sound->HasSoundBetween(from, to);
        const auto probe = SoundInput::Open(o.input, std::max(0.0, from - 1), o.interrupted);
        return probe && probe->HasSoundBetween(from, to);
    };

    BuildProgress state;
    const double end = o.to.value_or(video.Duration());
    if (end > o.from)
        state.framesExpected = static_cast<int64_t>(std::ceil((end - o.from) * 1000.0 / interval));
    const int64_t maxFrames = static_cast<int64_t>(o.maxSeconds * 1000 / interval);

    // A picture's time in the recording is its time stamp less the jumps passed over before
    // it: after a jump the recording goes on from the picture after it, one picture's time
    // after the one before (or at the range's start, when the jump leaps into the range).
    const double pictureTime = inputRate > 0 ? 1.0 / inputRate : interval / 1000.0;
    double skipped = 0;  // the time the jumps so far passed over
    std::optional<double> lastStamp;
    bool jumpSaid = false;
    // Reads the next picture; its seconds made its time in the recording, raw its stamp.
    const auto read = [&](TimedPicture& p, double& raw) {
        if (!video.Next(p)) return false;
        raw = p.seconds;
        if (lastStamp) {
            const double step = raw - *lastStamp;
            const double resumeAt = std::max(*lastStamp - skipped + pictureTime, o.from);
            const bool intoRange = raw - skipped > o.from;
            const bool jump =
                step < -0.5 || (step > kJumpSeconds && intoRange &&
                              !soundRunsThrough(*lastStamp + pictureTime + 0.5, raw));
            if (jump) {
                skipped = raw - resumeAt;
                if (!jumpSaid && o.notice)
                    o.notice(o.input + ": the time stamps jump from " + Seconds(*lastStamp) +
                             " to " + Seconds(raw) +
                             "; the recording goes on from the picture after the jump");
                jumpSaid = true;
            }
        }
        lastStamp = raw;
        p.seconds = raw - skipped;
        return true;
    };

    // Frame k shows the input's latest picture at or before from + k intervals: pictures are
    // dropped or repeated by their time stamps. The input ends after its last picture's time.
    video.SeekBefore(o.from);  // where it cannot, the pictures before `from` are passed over
    TimedPicture current, next;
    double currentRaw = 0, nextRaw = 0;
    bool haveCurrent = false;
    bool haveNext = read(next, nextRaw);
    for (int64_t k = 0;; ++k) {
        const double t = o.from + double(k) * interval / 1000.0;
        while (haveNext && next.seconds <= t + 1e-6) {
            std::swap(current, next);
            currentRaw = nextRaw;
            haveCurrent = true;
            haveNext = read(next, nextRaw);
        }
        // --to is a time of the input: the frame's time with the jumps passed over added.
        const double skippedHere = haveCurrent ? currentRaw - current.seconds : 0;
        if (o.to && t + skippedHere >= *o.to - 1e-9) break;
        if (!haveNext) {
            if (!haveCurrent) break;
            const double duration = current.duration > 0 ? current.duration : pictureTime;
            if (t >= current.seconds + duration - 1e-6) break;
        }
        if (writer.FrameCount() >= maxFrames) throw MediaError(TooLong(o));
        AddPicture(writer, haveCurrent ? current.picture : next.picture, tolerance);
        soundTo(writer.FrameCount());
        state.framesDone = writer.FrameCount();
        state.secondsDone = double(writer.FrameCount()) * interval / 1000.0;
        if (progress && !progress(state)) throw BuildCancelled();
    }
    if (writer.FrameCount() == 0)
        throw MediaError(o.input + ": no picture lies in the range asked for");
    soundTo(writer.FrameCount());
    writer.Finish();

    BuiltRecording built;
    built.frames = writer.FrameCount();
    built.tiles = writer.Frames().TilesWritten();
    built.frameInterval = interval;
    built.width = video.Width();
    built.height = video.Height();
    built.losslessInput = lossless;
    built.coding = coding;
    built.sound = writer.HasSound();
    return built;
}

}  // namespace

BuiltRecording BuildRecording(const BuildOptions& o, ByteSink& out, ByteSink* soundSpill,
                              const std::function<bool(const BuildProgress&)>& progress) {
    CheckOptions(o);
    if (o.to && *o.to - o.from > o.maxSeconds) throw MediaError(TooLong(o));
    try {
        return Build(o, out, soundSpill, progress);
    } catch (const MediaError&) {
        // A read that the interruption stopped fails in the library's words.
        if (o.interrupted && o.interrupted()) throw BuildCancelled();
        throw;
    }
}

TileCoding DecideCodingOfPicture(const QImage& picture) {
    PhotoLikeArea area;
    area.Add(picture, picture.rect(), 0);
    return area.Coding();
}

PlayerSettings StandardPlayerSettings(const std::string& windowTitle) {
    using S = PlayerSettings;
    PlayerSettings settings;
    settings.Set(S::kBorder, 1);
    settings.Set(S::kFitToWindow, 1);
    settings.Set(S::kCloseAtEnd, 1);
    settings.Set(S::kPopupMenuAllowed, 1);
    settings.Set(S::kControlWindowAllowed, 1);
    settings.Set(S::kShowControlWindow, 1);
    settings.SetTitle(windowTitle);
    return settings;
}

}  // namespace recplay
