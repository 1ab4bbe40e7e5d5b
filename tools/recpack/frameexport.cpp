/*
 * Writes a range of a recording's frames as numbered PNG pictures into a folder. ExportFrames
 * opens the recording and checks the frame range. It then readies the folder through
 * PrepareFrameFolder and steps a FrameSource from the first frame, saving the bitmap each step
 * leaves in the RecordingState. FrameFileName names each picture, and a WrittenSummary reports the
 * count and total bytes at the end.
 */
#include "frameexport.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstdio>

#include "tools/recpack/framefolder.h"
#include "tools/recpack/progressline.h"
#include "tools/recpack/recordingfile.h"
#include "video/framesource.h"

namespace recplay {

namespace {
QString FrameFileName(const QString& dir, int32_t frame) {
    char name[32];
    // Zero-padded to six digits: frame 7 becomes frame-000007.png, while frame 1234567 takes seven
    // digits, which IsFramePictureName still accepts.
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    return QDir(dir).filePath(QString::fromLatin1(name));
}
}  // namespace

bool ExportFrames(const FrameExportOptions& o, std::ostream& err) {
    const WrittenSummary summary(err, STDERR_FILENO);
    auto recording = OpenPlayerRecording(o.path, o.recording, o.password, err);
    if (!recording) return false;
    FileStream& file = *recording->file;
    RecordingState& state = recording->State();
    const int32_t from = o.from.value_or(0);
    // A recording with no frames makes this -1, so the default range 0 to -1 is refused just
    // below.
    const int32_t to = o.to.value_or(state.FrameCount() - 1);
    if (from < 0 || to < from || to >= state.FrameCount()) {
        err << "frame range " << from << " to " << to << " is not inside 0 to "
            << state.FrameCount() - 1 << "\n";
        return false;
    }
    // The folder is touched only after the range is known to be good; mkpath then makes it when
    // missing and also succeeds when it already exists.
    if (!PrepareFrameFolder(o.outDir, o.force, err)) return false;
    if (!QDir().mkpath(QString::fromStdString(o.outDir))) {
        err << o.outDir << ": cannot be made\n";
        return false;
    }
    FrameSource source(file, state);
    // A picture that cannot be drawn is left out, as the player does; the export says so.
    auto report = [&](const std::vector<Error>& problems) {
        for (const Error& e : problems) err << "warning: " << e.Text() << "\n";
    };
    // The loop relies on the first Next after SeekTo(from) drawing frame from into
    // state.frameBitmap, and each later Next drawing the frame after it, so the loop counter names
    // the right picture.
    auto seek = source.SeekTo(from);
    if (!seek) {
        err << "frame " << from << " cannot be reached: " << seek.error().Text() << "\n";
        return false;
    }
    report(seek->problems);
    const QString dir = QString::fromStdString(o.outDir);
    int64_t bytes = 0;
    for (int32_t frame = from; frame <= to; ++frame) {
        auto applied = source.Next();
        if (!applied) {
            err << "frame " << frame << " cannot be read: " << applied.error().Text() << "\n";
            return false;
        }
        report(applied->problems);
        const QString name = FrameFileName(dir, frame);
        // Any failure ends the export at once; the pictures already saved stay in the folder.
        if (!state.frameBitmap.save(name, "PNG")) {
            err << "frame " << frame << ": the picture cannot be written\n";
            return false;
        }
        // Sizes are read back from the disk, so bytes totals the files as they were written.
        bytes += QFileInfo(name).size();
    }
    const int32_t pictures = to - from + 1;
    summary.Report(
        std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures") + " to " + o.outDir,
        bytes);
    return true;
}

}  // namespace recplay
