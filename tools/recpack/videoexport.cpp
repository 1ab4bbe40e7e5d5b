#include "tools/recpack/videoexport.h"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "media/avhelpers.h"
#include "media/gifpalette.h"
#include "media/recordingsound.h"
#include "media/videooutput.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/progressline.h"
#include "tools/recpack/recordingfile.h"
#include "video/framesource.h"
#include "video/presenter.h"

namespace recplay {

namespace {

constexpr int kStoppedStatus = 130;
// The player's glide timer ticks about this often between two frame steps.
constexpr int32_t kGlideTickMs = 40;

struct Container {
    const char* extension;
    const char* name;  // libavformat's
    const char* videoCodec;
    const char* pixelFormat;
    const char* audioCodec;
    int audioBitRate;
    int defaultCrf;  // -1: the codec takes none
};

constexpr Container kContainers[] = {
    {".mp4", "mp4", "libx264", "yuv420p", "aac", 128000, 20},
    {".webm", "webm", "libvpx-vp9", "yuv420p", "libopus", 96000, 32},
    {".mkv", "matroska", "ffv1", "bgr0", "flac", 0, -1},
    {".gif", "gif", "gif", "pal8", "", 0, -1},
};

const Container* ContainerFor(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const Container& c : kContainers)
        if (lower.size() > std::strlen(c.extension) && lower.ends_with(c.extension)) return &c;
    return nullptr;
}

std::map<std::string, std::string> VideoSettings(const Container& c, int crf) {
    const std::string name = c.videoCodec;
    if (name == "libx264") return {{"crf", std::to_string(crf)}, {"preset", "veryfast"}};
    if (name == "libvpx-vp9")
        return {
            {"crf", std::to_string(crf)}, {"b", "0"}, {"deadline", "realtime"}, {"cpu-used", "8"}};
    if (name == "ffv1") return {{"level", "3"}, {"g", "1"}};
    return {};
}

// The picture written for a shown display: scaled to `scaled` (when that is not the display's
// size), then padded with black to `size` (subsampled colour needs even sides).
QImage OutputPicture(const QImage& display, QSize scaled, QSize size) {
    const QImage picture =
        scaled == display.size()
            ? display
            : display.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_RGB32);
    if (picture.size() == size) return picture;
    QImage padded(size, QImage::Format_RGB32);
    padded.fill(Qt::black);
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(padded.scanLine(y), picture.constScanLine(y), size_t(picture.width()) * 4);
    return padded;
}

bool Parse(const ExportCommand& c, const Container*& container, std::optional<double>& from,
           std::optional<double>& to, std::ostream& err) {
    container = ContainerFor(c.output);
    if (!container) {
        err << c.output << ": the output's extension must be .mp4, .webm, .mkv or .gif\n";
        return false;
    }
    for (const auto& [text, target, name] :
         {std::tuple{&c.from, &from, "--from"}, std::tuple{&c.to, &to, "--to"}}) {
        if (!*text) continue;
        *target = ParseTime(**text);
        if (!*target) {
            err << name << " needs a time (seconds, M:SS or H:MM:SS), not '" << **text << "'\n";
            return false;
        }
    }
    if (from && to && *to <= *from) {
        err << "--to must lie after --from\n";
        return false;
    }
    if (c.width && (*c.width < 16 || *c.width > 16384)) {
        err << "--width takes 16 to 16384 pixels\n";
        return false;
    }
    if (c.crf && (container->defaultCrf < 0 || *c.crf < 0 || *c.crf > 63)) {
        err << (container->defaultCrf < 0 ? "--crf is for .mp4 and .webm only\n"
                                          : "--crf takes 0 to 63\n");
        return false;
    }
    return true;
}

// Shows frames [first, end) of the recording as the player does at 1:1 and hands each
// picture, with its time from the first frame on, to take (and, once a frame's pictures are
// all handed over, calls frameDone). Stops early when take or frameDone returns false.
void ShowRange(PlayerRecording& recording, int32_t first, int32_t end, bool noCursor, QSize scaled,
               QSize size, std::ostream& err,
               const std::function<void(const QImage&, int64_t)>& take,
               const std::function<bool(int32_t)>& frameDone) {
    RecordingState& state = recording.State();
    const int32_t interval = state.streamHeader.frameInterval;
    FrameSource source(*recording.file, state);
    const auto seek = source.SeekTo(first);
    if (!seek)
        throw MediaError("frame " + std::to_string(first) +
                         " cannot be reached: " + seek.error().Text());
    PresenterState shown;
    shown.displayImage = QImage(state.frameBitmap.size(), QImage::Format_RGB32);
    shown.displayImage.fill(Qt::black);
    FramePresenter presenter(state, shown);
    presenter.PrepareCursorBackground();

    // The player's glide: its timer ticks subSteps times a frame; after a frame step it
    // moves the cursor on ticks 1 … subSteps − 2 (a click mark holds it there first).
    const int32_t subSteps = std::max(interval / kGlideTickMs, 1);
    QImage last;
    for (int32_t k = first; k < end; ++k) {
        const auto applied = source.Next();
        if (!applied)
            throw MediaError("frame " + std::to_string(k) +
                             " cannot be read: " + applied.error().Text());
        for (const Error& e : applied->problems) err << "warning: " << e.Text() << "\n";
        if (noCursor) state.cursorIcon = QImage();
        presenter.ShowFrame(k, 0, interval, state.FrameCount());
        const int64_t at = int64_t(k - first) * interval;
        last = OutputPicture(shown.displayImage, scaled, size);
        take(last, at);
        int32_t glideSteps = subSteps - 1;
        int32_t subTick = 0;
        for (int32_t tick = 1; tick < subSteps && !noCursor; ++tick) {
            if (++subTick >= glideSteps) continue;
            const GlideUpdate update = presenter.GlideCursor(subTick, glideSteps);
            if (update.countersChanged) {
                subTick = update.subTick;
                glideSteps = update.glideSteps;
            }
            QImage picture = OutputPicture(shown.displayImage, scaled, size);
            if (picture == last) continue;  // the cursor did not move
            last = std::move(picture);
            take(last, at + int64_t(tick) * (interval / subSteps));
        }
        if (!frameDone(k)) return;
    }
}

}  // namespace

int RunExport(const ExportCommand& c, std::ostream& err) {
    StopOnSignal stop;
    const Container* container = nullptr;
    std::optional<double> fromSeconds, toSeconds;
    if (!Parse(c, container, fromSeconds, toSeconds, err)) return 1;
    auto recording = OpenPlayerRecording(c.input, c.recording, c.password, err);
    if (!recording) return 1;
    RecordingState& state = recording->State();
    const int32_t interval = state.streamHeader.frameInterval;
    const int32_t count = state.FrameCount();
    if (interval < 1 || count < 1) {
        err << c.input << ": the recording has no frames to show\n";
        return 1;
    }
    // Frames whose time lies in [from, to).
    const auto frameAt = [&](double seconds) {
        return static_cast<int32_t>(
            std::min<double>(count, std::ceil(seconds * 1000.0 / interval - 1e-9)));
    };
    const int32_t first = fromSeconds ? frameAt(*fromSeconds) : 0;
    const int32_t end = toSeconds ? frameAt(*toSeconds) : count;
    if (first >= end) {
        err << "no frame lies in the range asked for (the recording lasts "
            << double(count) * interval / 1000.0 << " s)\n";
        return 1;
    }

    // What the player shows at 1:1 on a display of the frame's size, without the counter.
    state.playerSettings.Set(PlayerSettings::kShowFrameCounter, 0);
    if (c.noClicks) state.playerSettings.Set(PlayerSettings::kDrawClickMarks, 0);
    const QSize frameSize = state.frameBitmap.size();
    // Subsampled colour needs even sides: a scaled picture is made so, a picture at 1:1 is
    // padded with black.
    const bool evenSides = std::string(container->pixelFormat) == "yuv420p";
    const auto even = [&](int side) { return evenSides ? (side + 1) & ~1 : side; };
    QSize scaled = frameSize;
    if (c.width)
        scaled = QSize(even(*c.width),
                       even(std::max(1, int(std::lround(double(frameSize.height()) * *c.width /
                                                        frameSize.width())))));
    const QSize size(even(scaled.width()), even(scaled.height()));

    std::optional<PcmSound> sound;
    if (std::string(container->audioCodec).size())
        sound = DecodeRecordingSound(c.input, *recording->opened);
    if (sound && sound->samples.empty()) sound.reset();

    TemporaryOutput temporary;
    if (!temporary.Create(c.output, err)) return 1;
    ProgressLine line(err, STDERR_FILENO);
    try {
        VideoOutputOptions o;
        o.path = temporary.Name();
        o.container = container->name;
        o.videoCodec = container->videoCodec;
        o.pixelFormat = container->pixelFormat;
        o.width = size.width();
        o.height = size.height();
        o.frameRate = std::max(1, static_cast<int>(std::lround(1000.0 / interval)));
        o.videoSettings = VideoSettings(*container, c.crf.value_or(container->defaultCrf));
        if (sound) {
            o.audioCodec = container->audioCodec;
            o.sampleRate = sound->sampleRate;
            o.channels = sound->channels;
            o.audioBitRate = container->audioBitRate;
        }
        VideoOutput video(o);

        // The sound of the range: its samples from the first frame's time on, added as the
        // pictures reach them.
        const int64_t soundStart = sound ? int64_t(first) * interval * sound->sampleRate / 1000 : 0;
        int64_t soundDone = 0;
        const auto addSoundUntil = [&](int64_t ms) {
            if (!sound) return;
            const int64_t total = int64_t(sound->samples.size()) / sound->channels;
            const int64_t upTo = std::min(total, soundStart + ms * sound->sampleRate / 1000);
            const int64_t from = soundStart + soundDone;
            if (upTo <= from) return;
            video.AddSound(std::span(sound->samples)
                               .subspan(size_t(from) * sound->channels,
                                        size_t(upTo - from) * sound->channels));
            soundDone = upTo - soundStart;
        };
        // A GIF's palette is made from every picture of the range first.
        std::optional<PaletteMapper> mapper;
        const int64_t frames = end - first;
        const int64_t passes = std::string(container->name) == "gif" ? 2 : 1;
        if (passes == 2) {
            PaletteMaker maker(size.width(), size.height());
            ShowRange(
                *recording, first, end, c.noCursor, scaled, size, err,
                [&](const QImage& picture, int64_t) { maker.Add(picture); },
                [&](int32_t k) {
                    line.Update(k - first + 1, frames * passes,
                                double(k - first + 1) * interval / 1000.0);
                    return !StopOnSignal::Requested();
                });
            if (!StopOnSignal::Requested())
                mapper.emplace(size.width(), size.height(), maker.Finish());
        }
        if (!StopOnSignal::Requested())
            ShowRange(
                *recording, first, end, c.noCursor, scaled, size, err,
                [&](const QImage& picture, int64_t at) {
                    video.AddPicture(mapper ? mapper->Map(picture) : picture, at);
                },
                [&](int32_t k) {
                    addSoundUntil(int64_t(k - first + 1) * interval);
                    const int64_t done = (passes - 1) * frames + k - first + 1;
                    line.Update(done, frames * passes, double(done) * interval / 1000.0);
                    return !StopOnSignal::Requested();
                });
        if (!StopOnSignal::Requested()) video.Finish();
    } catch (const MediaError& e) {
        line.Finish();
        err << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        line.Finish();
        err << c.output << ": cannot be made: " << e.what() << "\n";
        return 1;
    }
    line.Finish();
    if (StopOnSignal::Requested()) {
        err << "stopped: " << c.output << " was not written\n";
        return kStoppedStatus;
    }
    return temporary.Commit(0644, err) ? 0 : 1;
}

}  // namespace recplay
