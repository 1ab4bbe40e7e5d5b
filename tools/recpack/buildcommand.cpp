/*
 * Runs the build subcommand: turns the command's options into BuildOptions, reads the player
 * program, writes the program and then the recording into a temporary file, optionally appends a
 * catalog end, and commits that file as the output. The program bytes go first, so the recording
 * starts at an offset equal to the program's size. A stop signal is polled through the progress
 * callback and the interrupted hook; a cancellation or any other error finishes the progress line,
 * reports, and returns 1 or the stopped report instead of committing. Option errors are caught
 * before any output file is made.
 */
#include "tools/recpack/buildcommand.h"

#include <unistd.h>
#include <limits>
#include <stdexcept>
#include <vector>

#include "media/avhelpers.h"
#include "media/recordingbuilder.h"
#include "platform/pathparts.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/progressline.h"
#include "writer/bytesink.h"
#include "writer/codings.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingcopy.h"

namespace recplay {

namespace {


// Keeps the existing jpegQuality when the choice names none.
bool CodingFrom(const std::string& text, BuildOptions& o, std::ostream& err) {
    std::string problem;
    const std::optional<TileCodingChoice> choice = ParseTileCoding(text, problem);
    if (!choice) {
        err << problem << "\n";
        return false;
    }
    o.coding = choice->coding;
    o.jpegQuality = choice->jpegQuality.value_or(o.jpegQuality);
    return true;
}

// Each failing step writes its own message to err and returns false, so RunBuild returns 1 before
// creating any file.
bool OptionsFrom(const BuildCommand& c, BuildOptions& o, std::ostream& err) {
    o.input = c.input;
    o.framesPerSecond = c.framesPerSecond;
    o.keyFrameSeconds = c.keyFrameSeconds.value_or(o.keyFrameSeconds);
    if (c.coding && !CodingFrom(*c.coding, o, err)) return false;
    // The pointer to each optional tells which field a parsed time goes to: from is stored as a
    // plain value, to stays optional.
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
    // The default title is the input after its last '/': "/a/b.mp4" gives "b.mp4"; with no '/',
    // npos + 1 wraps to 0 and the whole input is used.
    o.windowTitle = c.title.value_or(c.input.substr(c.input.rfind('/') + 1));
    o.overlayText = c.overlay.value_or("");
    const std::string audio = c.audio.value_or("mp3");
    const std::optional<SoundCoding> sound = ParseSoundCoding(audio);
    if (!sound) {
        err << "unknown --audio '" << audio << "' (mp3, packed or none)\n";
        return false;
    }
    o.sound = *sound;
    LockChoice lock;
    // LockFromOptions writes its own message when the password and key number cannot be used.
    if (!LockFromOptions(c.password, c.keyNumber, lock, err)) return false;
    o.protection = lock.mode;
    o.keyNumber = lock.keyNumber;
    o.password = lock.password;
    return true;
}

}  // namespace

int RunBuild(const BuildCommand& c, std::ostream& err) {
    StopOnSignal stop;
    const WrittenSummary summary(err, STDERR_FILENO);
    BuildOptions o;
    if (!OptionsFrom(c, o, err)) return 1;
    std::vector<uint8_t> program;
    const std::optional<std::string> programPath = ReadProgram(c.portable, c.player, program, err);
    // The output is compared with both the input and the program actually read, so neither can be
    // overwritten.
    if (!programPath || !OutputIsNotAnInput(c.output, {c.input, *programPath}, err)) return 1;
    // Refused because the recording's start offset is stored as an int32 equal to the program's
    // size.
    if (program.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        err << "the player program is larger than a player file can be\n";
        return 1;
    }

    ProgressLine line(err, STDERR_FILENO);
    o.interrupted = [] { return StopOnSignal::Requested(); };
    // The progress line is finished first so the notice stands on its own line.
    o.notice = [&](const std::string& text) {
        line.Finish();
        err << text << "\n";
    };
    // The player file is written as it is made, into a temporary file beside the output that
    // takes its place once it is whole; the sound waits in an unnamed file in the same folder.
    TemporaryOutput output;
    if (!output.Create(c.output, OutputKind::Program, err)) return 1;
    std::string details;
    try {
        BuiltRecording built;
        {
            FileSink out(output.Name(), c.output);
            out.Write(program);
            const std::unique_ptr<FileSink> spill = FileSink::Unnamed(FolderOf(c.output), c.output);
            // Returning false from the progress callback asks the build to stop once a signal has
            // arrived.
            built = BuildRecording(o, out, spill.get(), [&](const BuildProgress& p) {
                line.Update(p.framesDone, p.framesExpected, p.secondsDone);
                return !StopOnSignal::Requested();
            });
            if (c.catalogTitle) {
                const Protection lock = ProtectionOf({o.protection, o.keyNumber, o.password});
                CatalogEntry entry;
                entry.title = *c.catalogTitle;
                entry.start = static_cast<int32_t>(program.size());
                // end is the size before the catalog end is appended, so the entry spans the
                // recording alone.
                entry.end = static_cast<int32_t>(out.Size());
                // length_error is not one of the named exceptions below, so its message gets the
                // "cannot be made" prefix.
                if (out.Size() > std::numeric_limits<int32_t>::max() - 1000)
                    throw std::length_error("the player file would pass 2 GiB");
                out.Write(
                    CatalogEnd({entry}, TrailerKeyNumber(lock), TrailerPasswordHash(lock)));
            }
            out.Flush();
        }
        line.Finish();
        // A signal that arrives after the build finished still cancels the output.
        if (StopOnSignal::Requested()) throw BuildCancelled();
        details = std::to_string(built.frames) + " frames, " + std::to_string(built.tiles) +
                  " pictures, coded " + TileCodingName(built.coding) +
                  (built.sound ? ", with sound" : ", no sound");
    } catch (const BuildCancelled&) {
        line.Finish();
        return ReportStopped(c.output, err);
    } catch (const std::exception& e) {
        line.Finish();
        // Any failure while a stop is requested is reported as stopped.
        if (StopOnSignal::Requested()) return ReportStopped(c.output, err);
        // The input's and the options' problems say what they are; others say what failed.
        const bool named =
            dynamic_cast<const MediaError*>(&e) || dynamic_cast<const std::invalid_argument*>(&e);
        // Media and option errors are printed bare; every other exception is prefixed.
        err << (named ? "" : "the player file cannot be made: ") << e.what() << "\n";
        return 1;
    }
    // Replaces the output with the temporary file only on this path, with the counts as details.
    return CommitOutput(output, c.output, summary, err, details);
}

}  // namespace recplay
