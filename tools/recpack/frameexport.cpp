#include "frameexport.h"

#include <QDir>
#include <QString>
#include <cstdio>

#include "container/formatconstants.h"
#include "platform/stream.h"
#include "tools/recpack/framefolder.h"
#include "video/framesource.h"
#include "video/recordingopen.h"

namespace recplay {

namespace {
QString FrameFileName(const QString& dir, int32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", frame);
    return QDir(dir).filePath(QString::fromLatin1(name));
}
}  // namespace

bool ExportFrames(const FrameExportOptions& o, std::ostream& err) {
    FileStream file;
    if (!file.Open(o.path)) {
        err << o.path << ": cannot be opened\n";
        return false;
    }
    auto layout = LocateRecordings(file);
    if (!layout) {
        err << o.path << ": " << layout.error().Text() << "\n";
        return false;
    }
    if (o.recording < 0 || static_cast<size_t>(o.recording) >= layout->catalog.size()) {
        err << "recording " << o.recording << " does not exist (the file holds " << layout->catalog.size() << ")\n";
        return false;
    }
    const std::string password = o.password.value_or("");
    if (layout->protectionMode == ProtectionMode::Password) {
        if (password.empty()) {
            err << "this player file is locked: give its password with --password\n";
            return false;
        }
        const std::string_view key(password.data(), std::min<size_t>(password.size(), format::kMaxPasswordLength));
        if (format::PasswordHash({reinterpret_cast<const uint8_t*>(key.data()), key.size()}) !=
            layout->protectionValue) {
            err << "wrong password\n";
            return false;
        }
    }
    auto opened = OpenRecording(file, layout->catalog[static_cast<size_t>(o.recording)], MakeProtection(*layout, password));
    if (!opened) {
        err << o.path << ": " << opened.error().Text() << "\n";
        return false;
    }
    RecordingState& state = opened->state;
    const int32_t from = o.from.value_or(0);
    const int32_t to = o.to.value_or(state.FrameCount() - 1);
    if (from < 0 || to < from || to >= state.FrameCount()) {
        err << "frame range " << from << " to " << to << " is not inside 0 to " << state.FrameCount() - 1 << "\n";
        return false;
    }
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
    auto seek = source.SeekTo(from);
    if (!seek) {
        err << "frame " << from << " cannot be reached: " << seek.error().Text() << "\n";
        return false;
    }
    report(seek->problems);
    const QString dir = QString::fromStdString(o.outDir);
    for (int32_t frame = from; frame <= to; ++frame) {
        auto applied = source.Next();
        if (!applied) {
            err << "frame " << frame << " cannot be read: " << applied.error().Text() << "\n";
            return false;
        }
        report(applied->problems);
        if (!state.frameBitmap.save(FrameFileName(dir, frame), "PNG")) {
            err << "frame " << frame << ": the picture cannot be written\n";
            return false;
        }
    }
    return true;
}

}  // namespace recplay
