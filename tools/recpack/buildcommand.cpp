#include "tools/recpack/buildcommand.h"

#include <unistd.h>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <vector>

#include "media/avhelpers.h"
#include "media/recordingbuilder.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/progressline.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingcopy.h"

namespace recplay {

namespace {

constexpr int kStoppedStatus = 130;

// --coding: lossless16, lossless24, jpeg, jpeg:QUALITY or auto.
bool CodingFrom(const std::string& text, BuildOptions& o, std::ostream& err) {
    if (text == "lossless16")
        o.coding = TileCoding::Lossless16;
    else if (text == "lossless24")
        o.coding = TileCoding::Lossless24;
    else if (text == "auto")
        o.coding = TileCoding::Auto;
    else if (text == "jpeg")
        o.coding = TileCoding::Jpeg;
    else if (text.starts_with("jpeg:")) {
        const std::string q = text.substr(5);
        int quality = 0;
        const auto [end, ec] = std::from_chars(q.data(), q.data() + q.size(), quality);
        if (ec != std::errc() || end != q.data() + q.size() || quality < 1 || quality > 100) {
            err << "a JPEG quality is a whole number from 1 to 100, not '" << q << "'\n";
            return false;
        }
        o.coding = TileCoding::Jpeg;
        o.jpegQuality = quality;
    } else {
        err << "unknown coding '" << text
            << "' (lossless16, lossless24, jpeg, jpeg:QUALITY or auto)\n";
        return false;
    }
    return true;
}

bool OptionsFrom(const BuildCommand& c, BuildOptions& o, std::ostream& err) {
    o.input = c.input;
    o.framesPerSecond = c.framesPerSecond;
    o.keyFrameSeconds = c.keyFrameSeconds.value_or(o.keyFrameSeconds);
    if (c.coding && !CodingFrom(*c.coding, o, err)) return false;
    for (const auto& [text, name] : {std::pair{&c.from, "--from"}, std::pair{&c.to, "--to"}}) {
        if (!*text) continue;
        const auto seconds = ParseTime(**text);
        if (!seconds) {
            err << name << " needs a time (seconds, M:SS or H:MM:SS), not '" << **text << "'\n";
            return false;
        }
        if (text == &c.from)
            o.from = *seconds;
        else
            o.to = seconds;
    }
    o.windowTitle = c.title.value_or(c.input.substr(c.input.rfind('/') + 1));
    o.overlayText = c.overlay.value_or("");
    const std::string audio = c.audio.value_or("mp3");
    if (audio == "mp3")
        o.sound = SoundCoding::Layer3;
    else if (audio == "packed")
        o.sound = SoundCoding::Packed;
    else if (audio == "none")
        o.sound = SoundCoding::None;
    else {
        err << "unknown --audio '" << audio << "' (mp3, packed or none)\n";
        return false;
    }
    LockChoice lock;
    if (!LockFromOptions(c.password, c.keyNumber, lock, err)) return false;
    o.protection = lock.mode;
    o.keyNumber = lock.keyNumber;
    o.password = lock.password;
    return true;
}

const char* CodingName(TileCoding coding) {
    switch (coding) {
        case TileCoding::Lossless16:
            return "lossless16";
        case TileCoding::Lossless24:
            return "lossless24";
        case TileCoding::Jpeg:
            return "jpeg";
        case TileCoding::Auto:
            break;
    }
    return "auto";
}

}  // namespace

int RunBuild(const BuildCommand& c, std::ostream& err) {
    StopOnSignal stop;
    const WrittenSummary summary(err, STDERR_FILENO);
    BuildOptions o;
    if (!OptionsFrom(c, o, err)) return 1;
    const std::optional<std::string> player = FindPlayerProgram(c.player);
    if (!player) {
        err << "no recplay program found beside recpack or on PATH: give one with --player\n";
        return 1;
    }
    if (!OutputIsNotAnInput(c.output, {c.input, *player}, err)) return 1;
    std::vector<uint8_t> program;
    if (!ReadWholeFile(*player, program)) {
        err << *player << ": cannot be read\n";
        return 1;
    }

    ProgressLine line(err, STDERR_FILENO);
    std::vector<uint8_t> file;
    std::string details;
    try {
        BuiltRecording built = BuildRecording(o, [&](const BuildProgress& p) {
            line.Update(p.framesDone, p.framesExpected, p.secondsDone);
            return !StopOnSignal::Requested();
        });
        line.Finish();
        if (StopOnSignal::Requested()) throw BuildCancelled();
        if (c.catalogTitle) {
            if (program.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
                throw std::length_error("player file: program image larger than 2 GiB");
            const Protection lock = ProtectionOf({o.protection, o.keyNumber, o.password});
            file = MakeCatalogPlayerFile(
                program,
                {{*c.catalogTitle, built.writer.Finish(static_cast<int32_t>(program.size()))}},
                TrailerKeyNumber(lock), TrailerPasswordHash(lock));
        } else {
            file = MakeSingleRecordingPlayerFile(program, built.writer);
        }
        details = std::to_string(built.writer.FrameCount()) + " frames, " +
                  std::to_string(built.writer.TilesWritten()) + " pictures, coded " +
                  CodingName(built.coding) + (built.sound ? ", with sound" : ", no sound");
    } catch (const BuildCancelled&) {
        line.Finish();
        err << "stopped: " << c.output << " was not written\n";
        return kStoppedStatus;
    } catch (const std::exception& e) {
        line.Finish();
        // The input's and the options' problems say what they are; others say what failed.
        const bool named =
            dynamic_cast<const MediaError*>(&e) || dynamic_cast<const std::invalid_argument*>(&e);
        err << (named ? "" : "the player file cannot be made: ") << e.what() << "\n";
        return 1;
    }
    if (StopOnSignal::Requested()) {
        err << "stopped: " << c.output << " was not written\n";
        return kStoppedStatus;
    }
    if (!WriteFileWhole(c.output, file, OutputKind::Program, err)) return 1;
    summary.Report(c.output, static_cast<int64_t>(file.size()), details);
    return 0;
}

}  // namespace recplay
