#include "tools/recpack/videoexport.h"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "container/formatconstants.h"
#include "media/avhelpers.h"
#include "media/gifpalette.h"
#include "media/recordingsound.h"
#include "media/videooutput.h"
#include "platform/pathparts.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/exportrange.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/progressline.h"
#include "tools/recpack/recordingfile.h"
#include "video/framesource.h"
#include "video/presenter.h"

namespace recplay {

namespace {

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
    // Pictures closer than this are merged. A GIF counts hundredths of a second, and browsers
    // (and FFmpeg's reader) show a delay of one hundredth as a tenth: its pictures stay two
    // hundredths apart.
    int minimumPictureMs;
};

constexpr Container kContainers[] = {
    {".mp4", "mp4", "libx264", "yuv420p", "aac", 128000, 20, 0},
    {".webm", "webm", "libvpx-vp9", "yuv420p", "libopus", 96000, 32, 0},
    {".mkv", "matroska", "ffv1", "bgr0", "flac", 0, -1, 0},
    {".gif", "gif", "gif", "pal8", "", 0, -1, 20},
};

const Container* ContainerFor(const std::string& path) {
    for (const Container& c : kContainers)
        if (HasExtension(path, c.extension)) return &c;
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

bool Parse(const ExportCommand& c, const Container*& container, ExportRange& range,
           std::ostream& err) {
    container = ContainerFor(c.output);
    if (!container) {
        err << c.output << ": the output's extension must be .mp4, .webm, .mkv, .gif or .html\n";
        return false;
    }
    if (!ParseExportTimes(c, range, err)) return false;
    if (c.width && (*c.width < 16 || *c.width > format::kMaxFrameDimension)) {
        err << "--width takes 16 to " << format::kMaxFrameDimension << " pixels\n";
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

// The largest video recpack writes: every encoder it uses takes sides of up to 16384 pixels
// (H.264's is the narrowest bound) and pictures of 16 Mi pixels, the most a recording holds.
constexpr int kMaxVideoSide = format::kMaxFrameDimension;
constexpr int64_t kMaxVideoPixels = format::kMaxFramePixels;

// The size of the pictures written: the frame's, or scaled to `width` with its proportions;
// sides made even where colour is subsampled (a scaled size is rounded up, a picture at 1:1
// is padded). false with the reason written to err when that size is beyond what the
// encoders take.
bool VideoSizes(QSize frameSize, std::optional<int32_t> width, bool evenSides, QSize& scaled,
                QSize& size, std::ostream& err) {
    const auto even = [&](int64_t side) { return evenSides ? (side + 1) & ~int64_t{1} : side; };
    int64_t w = frameSize.width(), h = frameSize.height();
    if (width) {
        w = even(*width);
        h = even(std::max<int64_t>(
            1, std::llround(double(frameSize.height()) * *width / frameSize.width())));
    }
    const int64_t outW = even(w), outH = even(h);
    if (outW > kMaxVideoSide || outH > kMaxVideoSide || outW * outH > kMaxVideoPixels) {
        err << "a video of " << outW << " x " << outH << " pixels cannot be written: its sides "
            << "take at most " << kMaxVideoSide << " pixels and its pictures at most "
            << kMaxVideoPixels << " pixels" << (width ? "; give a smaller --width" : "") << "\n";
        return false;
    }
    scaled = QSize(int(w), int(h));
    size = QSize(int(outW), int(outH));
    return true;
}

}  // namespace

int RunExport(const ExportCommand& c, std::ostream& err) {
    StopOnSignal stop;
    const WrittenSummary summary(err, STDERR_FILENO);
    const Container* container = nullptr;
    ExportRange range;
    if (!Parse(c, container, range, err)) return 1;
    auto recording = OpenExportRecording(c, range, err);
    if (!recording) return 1;
    RecordingState& state = recording->State();
    const int32_t interval = state.streamHeader.frameInterval;
    const int32_t first = range.first, end = range.end;

    // What the player shows at 1:1 on a display of the frame's size, without the counter.
    state.playerSettings.Set(PlayerSettings::kShowFrameCounter, 0);
    if (c.noClicks) state.playerSettings.Set(PlayerSettings::kDrawClickMarks, 0);
    QSize scaled, size;
    if (!VideoSizes(state.frameBitmap.size(), c.width,
                    std::string(container->pixelFormat) == "yuv420p", scaled, size, err))
        return 1;

    // Only the range's sound is decoded, from the first frame's time on.
    SoundFeed sound;
    const bool withSound = std::string(container->audioCodec).size() &&
                           sound.Open(c.input, *recording->opened, int64_t(first) * interval);

    TemporaryOutput temporary;
    if (!temporary.Create(c.output, OutputKind::Data, err)) return 1;
    ProgressLine line(err, STDERR_FILENO);
    try {
        VideoOutputOptions o;
        o.path = temporary.Name();
        o.name = c.output;
        o.container = container->name;
        o.videoCodec = container->videoCodec;
        o.pixelFormat = container->pixelFormat;
        o.width = size.width();
        o.height = size.height();
        o.frameRate = std::max(1, static_cast<int>(std::lround(1000.0 / interval)));
        o.minimumPictureMs = container->minimumPictureMs;
        o.videoSettings = VideoSettings(*container, c.crf.value_or(container->defaultCrf));
        if (withSound) {
            o.audioCodec = container->audioCodec;
            o.sampleRate = sound.SampleRate();
            o.channels = sound.Channels();
            o.audioBitRate = container->audioBitRate;
        }
        VideoOutput video(o);

        const int64_t frames = end - first;
        const auto showProgress = [&](int32_t k) {
            line.Update(k - first + 1, frames, double(k - first + 1) * interval / 1000.0);
            return !StopOnSignal::Requested();
        };
        // A GIF's palette is made from every picture of the range first.
        std::optional<PaletteMapper> mapper;
        const bool gif = std::string(container->name) == "gif";
        if (gif) {
            line.BeginPass("palette", 1, 2);
            PaletteMaker maker(size.width(), size.height());
            ShowRange(
                *recording, first, end, c.noCursor, scaled, size, err,
                [&](const QImage& picture, int64_t) { maker.Add(picture); }, showProgress);
            if (!StopOnSignal::Requested())
                mapper.emplace(size.width(), size.height(), maker.Finish());
            line.BeginPass("", 2, 2);
        }
        if (!StopOnSignal::Requested())
            ShowRange(
                *recording, first, end, c.noCursor, scaled, size, err,
                [&](const QImage& picture, int64_t at) {
                    video.AddPicture(mapper ? mapper->Map(picture) : picture, at);
                },
                [&](int32_t k) {
                    if (withSound) sound.AddUntil(int64_t(k - first + 1) * interval, video);
                    return showProgress(k);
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
    return CommitOutput(temporary, c.output, summary, err);
}

}  // namespace recplay
