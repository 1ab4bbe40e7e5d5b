/*
 * Carries out `recpack demo`: it checks the options, builds either one synthetic recording or the
 * fixed three-recording demo catalog, and writes the player file. WriteDemoPlayerFile works in
 * order: first the lock, then the look options (refused for the catalog, range-checked for a
 * single recording), then it reads the program image and makes sure the output is not that image.
 * Only after that is the file built in memory, and it is then written whole. Any exception thrown
 * while building becomes a message on err and a false result.
 */
#include "demowriter.h"

#include <unistd.h>
#include <map>
#include <stdexcept>
#include <vector>

#include "container/formatconstants.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/progressline.h"
#include "writer/demo.h"

namespace recplay {

namespace {

// Names match exactly and with case, so "JPEG" or "Ext1" is unknown.
std::optional<PictureCoding> CodingNamed(const std::string& name) {
    static const std::map<std::string, PictureCoding> kNames = {
        {"jpeg", PictureCoding::Jpeg},        {"short1", PictureCoding::Short1},
        {"short2", PictureCoding::Short2},    {"short3", PictureCoding::Short3},
        {"ext1", PictureCoding::Extended1},   {"ext2", PictureCoding::Extended2},
        {"ext3", PictureCoding::Extended3},   {"ext10", PictureCoding::Extended10},
        {"ext20", PictureCoding::Extended20}, {"ext30", PictureCoding::Extended30},
    };
    const auto it = kNames.find(name);
    if (it == kNames.end()) return std::nullopt;
    return it->second;
}

// The options of the single demo recording; false with the reason written to err.
bool SingleDemoFrom(const DemoCommand& c, DemoOptions& d, std::ostream& err) {
    // An unknown scene is refused before any override is applied. With no scene given, d keeps the
    // desktop defaults it was built with.
    if (c.scene && *c.scene != "desktop" && *c.scene != "heavy") {
        err << "unknown scene: " << *c.scene << " (desktop or heavy)\n";
        return false;
    }
    // The heavy preset replaces the whole of d, so it must come before the overrides below, or it
    // would wipe them out.
    if (c.scene == "heavy") d = HeavyDemoOptions();
    d.width = c.width.value_or(d.width);
    d.height = c.height.value_or(d.height);
    d.seconds = c.seconds.value_or(d.seconds);
    d.framesPerSecond = c.framesPerSecond.value_or(d.framesPerSecond);
    d.keyFrameSeconds = c.keyFrameSeconds.value_or(d.keyFrameSeconds);
    d.withCursor = !c.noCursor;
    // Sound is always on for a single demo; no option turns it off.
    d.withSound = true;
    if (c.overlay) d.overlayText = *c.overlay;
    if (c.coding) {
        const auto coding = CodingNamed(*c.coding);
        if (!coding) {
            err << "unknown picture coding: " << *c.coding << "\n";
            return false;
        }
        d.picture.coding = *coding;
    }
    // The range checks run after every override, so they hold for preset values and given values
    // alike; for example, --fps 0 or a heavy scene with --seconds 4000 fails here.
    if (const auto problem = DemoSizeProblem(d.width, d.height)) {
        err << "a demo of " << d.width << " x " << d.height
            << " pixels cannot be written: " << *problem << "\n";
        return false;
    }
    if (d.seconds < 1 || d.seconds > 3600) {
        err << "a demo lasts 1 to 3600 seconds\n";
        return false;
    }
    if (d.framesPerSecond < 1 || d.framesPerSecond > 60) {
        err << "a demo has 1 to 60 frames per second\n";
        return false;
    }
    // There is only a lower bound: a key-frame gap longer than the whole demo is accepted.
    if (d.keyFrameSeconds < 1) {
        err << "key frames come at least a second apart\n";
        return false;
    }
    return true;
}

// The catalog's recordings have their own sizes and looks: options that would change
// them are refused rather than ignored.
bool CatalogTakesNoLookOptions(const DemoCommand& c, std::ostream& err) {
    std::string given;
    // Builds one comma-separated list, such as "--width, --fps", so that a single error names
    // every offending flag.
    const auto note = [&](bool present, const char* flag) {
        if (present) given += std::string(given.empty() ? "" : ", ") + flag;
    };
    note(c.width.has_value(), "--width");
    note(c.height.has_value(), "--height");
    note(c.seconds.has_value(), "--seconds");
    note(c.framesPerSecond.has_value(), "--fps");
    note(c.keyFrameSeconds.has_value(), "--key-seconds");
    note(c.coding.has_value(), "--coding");
    note(c.noCursor, "--no-cursor");
    note(c.overlay.has_value(), "--overlay");
    note(c.scene.has_value(), "--scene");
    if (given.empty()) return true;
    err << "--catalog writes three recordings of fixed sizes and settings; it cannot be combined "
           "with "
        << given << "\n";
    return false;
}

}  // namespace

bool WriteDemoPlayerFile(const DemoCommand& c, std::ostream& err) {
    const WrittenSummary summary(err, STDERR_FILENO);
    LockChoice choice;
    if (!LockFromOptions(c.password, c.keyNumber, choice, err)) return false;
    const DemoLock lock{choice.mode, choice.keyNumber, choice.password};
    DemoOptions d;
    // In catalog mode d stays at its defaults and is never used.
    if (c.catalog ? !CatalogTakesNoLookOptions(c, err) : !SingleDemoFrom(c, d, err)) return false;
    std::vector<uint8_t> program;
    const std::optional<std::string> programPath = ReadProgram(c.portable, c.program, program, err);
    // The program image is the only file read, so the only overlap refused is an output that would
    // replace it.
    if (!programPath || !OutputIsNotAnInput(c.output, {*programPath}, err)) return false;
    std::vector<uint8_t> file;
    try {
        file = c.catalog ? MakeDemoCatalogPlayerFile(program, DemoCatalog(), lock)
                         : MakeDemoPlayerFile(program, d, lock);
    } catch (const std::exception& e) {
        err << "the demo cannot be written: " << e.what() << "\n";
        return false;
    }
    // A player file is a program.
    if (!WriteFileWhole(c.output, file, OutputKind::Program, err)) return false;
    // The summary goes to err only when stderr is a terminal.
    summary.Report(c.output, static_cast<int64_t>(file.size()));
    return true;
}

}  // namespace recplay
