// recpack: looks into player files, builds them from videos, exports them as videos or
// pictures, puts recordings together into catalogs and takes them apart, writes demo player
// files.

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QGuiApplication>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/recpack/arguments.h"
#include "tools/recpack/buildcommand.h"
#include "tools/recpack/catalogcommand.h"
#include "tools/recpack/demowriter.h"
#include "tools/recpack/frameexport.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/pageexport.h"
#include "tools/recpack/playerfileinfo.h"
#include "tools/recpack/portablecommand.h"
#include "tools/recpack/recordcommand.h"
#include "tools/recpack/videoexport.h"

namespace {

using recplay::OptionKind;
using recplay::ParsedArguments;

// One subcommand: its usage lines, what --help adds, the words it takes and what it does.
struct Subcommand {
    // Matched against the first word after the program name; main's lookup keeps the last entry
    // with that name.
    std::string_view name;
    // Usage lines, printed both by help and by usage errors; details are printed only by help.
    const char* usage;
    const char* details;
    // The options and operand names ParseArguments checks the words against.
    recplay::CommandRules rules;
    // Called only once parsing, help and the portable check have passed; its result becomes the
    // exit status.
    int (*run)(const ParsedArguments& a);
};

// operands[0] is read with no size check; this entry's rules name the one operand FILE.
int RunInfo(const ParsedArguments& a) {
    return recplay::PrintPlayerFileInfo(a.operands[0], std::cout, std::cerr) ? 0 : 1;
}

// Here --from and --to are frame numbers (Number options), unlike the time texts that export and
// build take.
int RunFrames(const ParsedArguments& a) {
    recplay::FrameExportOptions o;
    o.path = a.operands[0];
    // Recordings count from 1, so the default is the first one.
    o.recording = a.Number("--recording").value_or(1);
    o.from = a.Number("--from");
    o.to = a.Number("--to");
    o.password = a.Text("--password");
    // Dereferenced with no check. --out is marked true (third member) in this entry's rules, as is
    // every option a Run function dereferences this way.
    o.outDir = *a.Text("--out");
    o.force = a.Has("--force");
    // 0 on success, 1 when ExportFrames fails with its reason on stderr.
    return recplay::ExportFrames(o, std::cerr) ? 0 : 1;
}

// Copies the options as given. Only the program path (empty when --player is absent) and the
// output name get values here; the rest stay empty for WriteDemoPlayerFile to settle.
int RunDemo(const ParsedArguments& a) {
    recplay::DemoCommand d;
    d.program = a.Text("--player").value_or("");
    d.portable = a.Has("--portable");
    // The default name comes from PlayerFileNameFor("demo"), given in the help as demo.recplay.
    d.output = a.Text("-o").value_or(recplay::PlayerFileNameFor("demo"));
    d.catalog = a.Has("--catalog");
    d.scene = a.Text("--scene");
    d.width = a.Number("--width");
    d.height = a.Number("--height");
    d.seconds = a.Number("--seconds");
    d.framesPerSecond = a.Number("--fps");
    d.keyFrameSeconds = a.Number("--key-seconds");
    d.coding = a.Text("--coding");
    d.noCursor = a.Has("--no-cursor");
    d.password = a.Text("--password");
    d.keyNumber = a.Number("--key-number");
    d.overlay = a.Text("--overlay");
    return recplay::WriteDemoPlayerFile(d, std::cerr) ? 0 : 1;
}

// The exit status comes straight from RunBuild rather than from a true or false, so it can be more
// than 0 or 1, such as the 130 the help names for Ctrl+C.
int RunBuildCommand(const ParsedArguments& a) {
    recplay::BuildCommand b;
    b.input = a.operands[0];
    // The default output is derived from the input's name, as talk.mp4 -> talk.recplay in the
    // help.
    b.output = a.Text("-o").value_or(recplay::PlayerFileNameFor(b.input));
    b.player = a.Text("--player");
    b.framesPerSecond = a.Number("--fps");
    b.keyFrameSeconds = a.Number("--key-seconds");
    b.coding = a.Text("--coding");
    // Kept as texts: a time may be seconds or M:SS, and RunBuild reads it.
    b.from = a.Text("--from");
    b.to = a.Text("--to");
    b.title = a.Text("--title");
    b.overlay = a.Text("--overlay");
    b.audio = a.Text("--audio");
    b.password = a.Text("--password");
    b.keyNumber = a.Number("--key-number");
    b.catalogTitle = a.Text("--catalog-title");
    b.portable = a.Has("--portable");
    return recplay::RunBuild(b, std::cerr);
}

// One subcommand with two writers: the -o name picks the page export or the video export.
int RunExportCommand(const ParsedArguments& a) {
    recplay::ExportCommand e;
    e.input = a.operands[0];
    // -o is marked true in export's rules because its extension decides the kind of output.
    e.output = *a.Text("-o");
    e.recording = a.Number("--recording").value_or(1);
    e.from = a.Text("--from");
    e.to = a.Text("--to");
    e.width = a.Number("--width");
    e.noCursor = a.Has("--no-cursor");
    e.noClicks = a.Has("--no-clicks");
    e.password = a.Text("--password");
    // Left empty when absent; the help gives 20 for .mp4 and 32 for .webm as the defaults.
    e.crf = a.Number("--crf");
    e.title = a.Text("--title");
    // Checked after every field is set, so the page export gets the whole command, title included.
    if (recplay::IsPageOutput(e.output)) return recplay::RunPageExport(e, std::cerr);
    // The rules accept --title for both kinds, so it is refused for videos only here, after
    // parsing, with status 1 rather than a usage error.
    if (e.title) {
        std::cerr << "--title is for .html pages only\n";
        return 1;
    }
    return recplay::RunExport(e, std::cerr);
}

// The only entry whose operands are all used. It is also the only one whose --title and
// --in-password may repeat (true as the fourth member of their rules) and are read with All.
int RunCatalogCommand(const ParsedArguments& a) {
    recplay::CatalogCommand c;
    c.output = *a.Text("-o");
    c.inputs = a.operands;
    // Each title is a K=TEXT text, passed on unparsed for RunCatalog to read.
    c.titles = a.All("--title");
    c.inputPasswords = a.All("--in-password");
    c.password = a.Text("--password");
    c.keyNumber = a.Number("--key-number");
    c.unlock = a.Has("--unlock");
    c.player = a.Text("--player");
    c.portable = a.Has("--portable");
    return recplay::RunCatalog(c, std::cerr);
}

int RunExtractCommand(const ParsedArguments& a) {
    recplay::ExtractCommand e;
    e.input = a.operands[0];
    // --recording is marked true in extract's rules, unlike in frames and export, so it is
    // dereferenced with no default.
    e.recording = *a.Number("--recording");
    // Recording 2 gives the suffix -2, so course.recplay defaults to course-2.recplay, as the help
    // shows.
    std::string suffix = "-";
    suffix += std::to_string(e.recording);
    e.output = a.Text("-o").value_or(recplay::PlayerFileNameFor(e.input, suffix));
    e.password = a.Text("--password");
    e.player = a.Text("--player");
    e.portable = a.Has("--portable");
    return recplay::RunExtract(e, std::cerr);
}

// The two braced values fill the command's first two members, input then output; -o is marked true
// in this entry's rules.
int RunPortableCommand(const ParsedArguments& a) {
    return recplay::RunPortable({a.operands[0], *a.Text("-o")}, std::cerr);
}

// Takes no operand, and -o is optional here, since --list-sources writes no file; it is also the
// only Run that is handed stdin and stdout.
int RunRecordCommand(const ParsedArguments& a) {
    recplay::RecordCommand r;
    r.output = a.Text("-o");
    r.seconds = a.Number("--seconds");
    r.screen = a.Number("--screen");
    r.region = a.Text("--region");
    r.window = a.Text("--window");
    r.select = a.Has("--select");
    r.framesPerSecond = a.Number("--fps");
    r.keyFrameSeconds = a.Number("--key-seconds");
    r.coding = a.Text("--coding");
    r.sound = a.Text("--sound");
    r.noCursor = a.Has("--no-cursor");
    r.noClicks = a.Has("--no-clicks");
    r.title = a.Text("--title");
    // --password is a Flag here, so the command gets a bool; the help says the password is asked
    // for, or read from stdin's first line, rather than typed as a value.
    r.password = a.Has("--password");
    r.keyNumber = a.Number("--key-number");
    r.player = a.Text("--player");
    r.listSources = a.Has("--list-sources");
    r.capture = a.Text("--capture");
    r.ask = a.Has("--ask");
    return recplay::RunRecord(r, std::cin, std::cout, std::cerr);
}

// Built the same way as portable: the operand, then the -o marked true in this entry's rules.
int RunRepairCommand(const ParsedArguments& a) {
    return recplay::RunRepair({a.operands[0], *a.Text("-o")}, std::cerr);
}

// The order here is the order of help and usage output. Each option rule is a name and a kind. A
// third member true marks the options a Run function dereferences unchecked, and a fourth true
// marks those read with All.
const Subcommand kSubcommands[] = {
    {"info",
     "  recpack info FILE\n",
     "      what a player file holds: its recordings (numbered from 1), their sizes, codings,\n"
     "      sound and lock\n",
     {{}, {"FILE"}},
     RunInfo},
    {"frames",
     "  recpack frames FILE [--recording K] [--from A] [--to B] [--password TEXT] [--force]\n"
     "                --out DIR\n",
     "      writes frames A to B (from 0, both included; all by default) of recording K (from 1,\n"
     "      the first by default) as DIR/frame-NNNNNN.png; a folder that already holds such\n"
     "      files is refused unless --force is given, which removes them (and nothing else) "
     "first\n",
     {{{"--recording", OptionKind::Ordinal},
       {"--from", OptionKind::Number},
       {"--to", OptionKind::Number},
       {"--password", OptionKind::Text},
       {"--force", OptionKind::Flag},
       {"--out", OptionKind::Text, true}},
      {"FILE"}},
     RunFrames},
    {"demo",
     "  recpack demo --player PROGRAM|--portable [-o FILE] [--scene desktop|heavy]\n"
     "               [--width W] [--height H] [--seconds S] [--fps F] [--key-seconds K]\n"
     "               [--coding jpeg|short1|short2|short3|ext1|ext2|ext3|ext10|ext20|ext30]\n"
     "               [--no-cursor] [--password TEXT | --key-number N] [--overlay TEXT]\n"
     "  recpack demo --player PROGRAM|--portable [-o FILE] --catalog\n"
     "               [--password TEXT | --key-number N]\n",
     "      writes PROGRAM with a demo recording appended to FILE (default: demo.recplay).\n"
     "      --scene desktop (the default): windows, typing, a menu and a terminal, coded ext2\n"
     "      by default; --scene heavy: a browser showing full-screen photos and scrolling pages\n"
     "      of them, coded jpeg by default. The size is at least 64 x 48 pixels, at most 16384\n"
     "      pixels a side and 16 Mi pixels in all (default 1280 x 720).\n"
     "      --catalog: three recordings (Intro, Setup, Usage) of their own sizes, codings and\n"
     "      settings, all locked by the password or key number given; it takes none of the\n"
     "      scene, size, length, rate, coding, cursor and overlay options.\n"
     "      --portable: the portable player program instead of PROGRAM (see portable)\n",
     {{{"--player", OptionKind::Text},
       {"--portable", OptionKind::Flag},
       {"-o", OptionKind::Text},
       {"--catalog", OptionKind::Flag},
       {"--scene", OptionKind::Text},
       {"--width", OptionKind::Number},
       {"--height", OptionKind::Number},
       {"--seconds", OptionKind::Number},
       {"--fps", OptionKind::Number},
       {"--key-seconds", OptionKind::Number},
       {"--coding", OptionKind::Text},
       {"--no-cursor", OptionKind::Flag},
       {"--password", OptionKind::Text},
       {"--key-number", OptionKind::Number},
       {"--overlay", OptionKind::Text}},
      {}},
     RunDemo},
    {"build",
     "  recpack build INPUT [-o FILE] [--player PROGRAM] [--fps N] [--key-seconds K]\n"
     "                [--coding lossless|rgb565|jpeg[:QUALITY]|auto] [--from TIME] [--to TIME]\n"
     "                [--title TEXT] [--overlay TEXT] [--audio mp3|packed|none]\n"
     "                [--password TEXT | --key-number N] [--catalog-title TEXT] [--portable]\n",
     "      makes a player file from any video file FFmpeg reads: PROGRAM (default: the recplay\n"
     "      beside recpack, or on PATH) with a recording of INPUT's pictures appended, at N\n"
     "      frames per second (default: INPUT's rate, at most 30), a key frame every K seconds\n"
     "      (10), the changed areas of each frame coded as asked: lossless (exact colour),\n"
     "      rgb565 (16-bit colour, smaller), jpeg at QUALITY (85) or auto (the default: lossless\n"
     "      for screen-like content, jpeg for photo-like or video content; lossless24 and\n"
     "      lossless16 are older names of lossless and rgb565), and INPUT's first audio track as\n"
     "      Layer III (mp3, the default) or zlib-packed PCM. TIME is seconds (12.5) or M:SS.\n"
     "      Pictures that change size are scaled into the first one's size; a jump of INPUT's\n"
     "      time stamps (more than 10 s with no sound running through it) is passed over; a\n"
     "      recording longer than 24 hours is refused. FILE defaults to INPUT's name with\n"
     "      .recplay for its extension, beside INPUT (talk.mp4 -> talk.recplay). With\n"
     "      --catalog-title, FILE is a catalog of this one recording with TEXT as its menu title\n"
     "      (a catalog made of FILE keeps it). Ctrl+C stops with no FILE written and status 130,\n"
     "      also while INPUT blocks (a FIFO, a stalled mount).\n"
     "      --portable: the portable player program instead of PROGRAM (see portable)\n",
     {{{"-o", OptionKind::Text},
       {"--player", OptionKind::Text},
       {"--portable", OptionKind::Flag},
       {"--fps", OptionKind::Number},
       {"--key-seconds", OptionKind::Number},
       {"--coding", OptionKind::Text},
       {"--from", OptionKind::Text},
       {"--to", OptionKind::Text},
       {"--title", OptionKind::Text},
       {"--overlay", OptionKind::Text},
       {"--audio", OptionKind::Text},
       {"--password", OptionKind::Text},
       {"--key-number", OptionKind::Number},
       {"--catalog-title", OptionKind::Text}},
      {"INPUT"}},
     RunBuildCommand},
    {"export",
     "  recpack export FILE -o OUT.mp4|OUT.webm|OUT.mkv|OUT.gif [--recording K] [--from TIME]\n"
     "                 [--to TIME] [--width W] [--no-cursor] [--no-clicks] [--password TEXT]\n"
     "                 [--crf N]\n"
     "  recpack export FILE -o OUT.html [--recording K] [--from TIME] [--to TIME] [--title TEXT]\n"
     "                 [--no-cursor] [--no-clicks] [--password TEXT]\n",
     "      writes recording K (from 1, the first by default) of a player file as a video: its\n"
     "      frames as the player shows them at 1:1 (picture, overlay text, cursor and its glide,\n"
     "      click marks; no frame counter), optionally scaled to W pixels wide (16 to 16384; the\n"
     "      video's sides at most 16384 pixels and 16 Mi pixels in all), at the recording's\n"
     "      times, with its sound. OUT's extension picks the kind, so -o is needed: .mp4 H.264\n"
     "      and AAC (--crf, default 20), .webm VP9 and Opus (--crf, default 32), .mkv lossless\n"
     "      FFV1 and FLAC, .gif with a palette made for the range (frames less than 20 ms apart\n"
     "      are merged: GIF viewers play shorter delays as a tenth of a second). .html: one page\n"
     "      that plays the recording in any browser with no network (its pictures, cursor,\n"
     "      clicks, idle stretches and sound inside), titled TEXT (default: the recording's\n"
     "      title). A locked file needs its password, and the page is not locked: anyone who has\n"
     "      it can watch it. Ctrl+C stops with no OUT written and status 130\n",
     {{{"-o", OptionKind::Text, true},
       {"--recording", OptionKind::Ordinal},
       {"--from", OptionKind::Text},
       {"--to", OptionKind::Text},
       {"--width", OptionKind::Number},
       {"--no-cursor", OptionKind::Flag},
       {"--no-clicks", OptionKind::Flag},
       {"--password", OptionKind::Text},
       {"--crf", OptionKind::Number},
       {"--title", OptionKind::Text}},
      {"FILE"}},
     RunExportCommand},
    {"catalog",
     "  recpack catalog -o FILE IN... [--title K=TEXT]... [--in-password TEXT]...\n"
     "                  [--password TEXT | --key-number N | --unlock]\n"
     "                  [--player PROGRAM | --portable]\n",
     "      puts the recordings of the player files IN (up to 50 in all, in order) into one\n"
     "      catalog player file FILE. --title names recording K of the result (from 1;\n"
     "      default: its title in IN, or IN's name); a locked IN opens with one of the\n"
     "      --in-password texts. The catalog is locked by the password or key number given;\n"
     "      without one it keeps the lock of its locked inputs (their password, else their key\n"
     "      number) and says so, unless --unlock is given. PROGRAM defaults to the program in\n"
     "      front of the first IN's recordings; --portable: the portable player program (see\n"
     "      portable)\n",
     {{{"-o", OptionKind::Text, true},
       {"--portable", OptionKind::Flag},
       {"--title", OptionKind::Text, false, true},
       {"--in-password", OptionKind::Text, false, true},
       {"--password", OptionKind::Text},
       {"--key-number", OptionKind::Number},
       {"--unlock", OptionKind::Flag},
       {"--player", OptionKind::Text}},
      {"IN"},
      true},
     RunCatalogCommand},
    {"extract",
     "  recpack extract FILE --recording K [-o OUT] [--password TEXT]\n"
     "                  [--player PROGRAM | --portable]\n",
     "      writes recording K (from 1) of FILE as a player file of its own, locked as FILE is;\n"
     "      OUT defaults to FILE's name with -K.recplay for its extension, beside FILE\n"
     "      (course.recplay -> course-2.recplay). PROGRAM defaults to the program in front of\n"
     "      FILE's recordings; --portable: the portable player program (see portable)\n",
     {{{"--recording", OptionKind::Ordinal, true},
       {"--portable", OptionKind::Flag},
       {"-o", OptionKind::Text},
       {"--password", OptionKind::Text},
       {"--player", OptionKind::Text}},
      {"FILE"}},
     RunExtractCommand},
    {"portable",
     "  recpack portable FILE -o OUT\n",
     "      writes FILE's recordings, as they are, behind the portable player program: OUT\n"
     "      starts on any x86-64 Linux desktop with nothing installed (its runtime, about\n"
     "      20 MB, is unpacked once into ~/.cache/recplay). FILE's lock and titles are kept\n",
     {{{"-o", OptionKind::Text, true}}, {"FILE"}},
     RunPortableCommand},
    {"record",
     "  recpack record -o FILE [--seconds N] [--screen N | --region WxH+X+Y | --window ID | --select]\n"
     "                 [--fps N] [--key-seconds K] [--coding lossless|rgb565|jpeg[:Q]|auto]\n"
     "                 [--sound default|none|SOURCE] [--no-cursor] [--no-clicks] [--title TEXT]\n"
     "                 [--password | --key-number N] [--player PROGRAM] [--capture x11|portal] [--ask]\n"
     "  recpack record --list-sources [--capture x11|portal]\n",
     "      records the X11 screen (or one monitor, a region, a window followed as it moves, or\n"
     "      what you pick with the mouse) into the player file FILE: the pictures' changed areas\n"
     "      at N frames a second (10), a key frame every K seconds (10), in exact colour unless\n"
     "      --coding says otherwise, the cursor and the clicks apart from the picture, and the\n"
     "      sound of the default input (SOURCE: a name --list-sources shows; none: no sound).\n"
     "      On a terminal a progress line shows; p (or SIGUSR1) pauses and resumes, q, Ctrl+C,\n"
     "      SIGTERM or --seconds end it. The recording streams to .FILE.partial beside FILE, on\n"
     "      the disk every second; recpack repair saves what a killed recorder left there.\n"
     "      --password asks for the lock's password (or reads stdin's first line)\n"
     "      With WAYLAND_DISPLAY set the desktop's screen-cast portal records (--capture x11 or\n"
     "      portal chooses): the desktop asks once which monitor or window to share and the\n"
     "      permission is kept (--ask asks again); the cursor is recorded apart where the\n"
     "      portal offers it, inside the picture elsewhere; no clicks are recorded there.\n",
     {{{"-o", OptionKind::Text},
       {"--seconds", OptionKind::Number},
       {"--screen", OptionKind::Number},
       {"--region", OptionKind::Text},
       {"--window", OptionKind::Text},
       {"--select", OptionKind::Flag},
       {"--fps", OptionKind::Number},
       {"--key-seconds", OptionKind::Number},
       {"--coding", OptionKind::Text},
       {"--sound", OptionKind::Text},
       {"--no-cursor", OptionKind::Flag},
       {"--no-clicks", OptionKind::Flag},
       {"--title", OptionKind::Text},
       {"--password", OptionKind::Flag},
       {"--key-number", OptionKind::Number},
       {"--player", OptionKind::Text},
       {"--list-sources", OptionKind::Flag},
       {"--capture", OptionKind::Text},
       {"--ask", OptionKind::Flag}},
      {}},
     RunRecordCommand},
    {"repair",
     "  recpack repair PARTIAL -o FILE\n",
     "      makes a player file of what a recorder that was killed left: the partial file\n"
     "      (.NAME.partial) and its journal beside it become FILE, with every whole frame and\n"
     "      the sound up to them\n",
     {{{"-o", OptionKind::Text, true}}, {"PARTIAL"}},
     RunRepairCommand},
};

// What every subcommand that writes a file does with it.
constexpr const char* kOutputNote =
    "A player file or video is written whole or not at all (an earlier file of that name stays\n"
    "as it was when writing fails), never over one of the command's inputs. A new file gets the\n"
    "usual permissions (less the umask; player files are executable); a replaced one keeps its\n"
    "own. An -o is used exactly as typed; player files whose name recpack makes end in\n"
    ".recplay. On a terminal, a long job shows its progress, and every job that writes ends\n"
    "with a line saying what it wrote, its size and the time it took.\n";

// Printed after every help, whether for one subcommand or for all.
constexpr const char* kValueNote =
    "A value follows its option, or is joined to it with '=' (--password=-secret): only the\n"
    "joined form takes a value that begins with '-'. --help or -h shows this help.\n";

// only is null for the top-level --help, which prints every entry; otherwise only that entry's
// usage and details are printed.
void PrintHelp(std::ostream& out, const Subcommand* only) {
    out << "usage:\n";
    for (const Subcommand& s : kSubcommands) {
        if (only && only != &s) continue;
        out << s.usage << s.details;
    }
    // The output note is left out only for info, the one subcommand that writes no file.
    if (!only || only->name != "info") out << kOutputNote;
    out << kValueNote;
}

// A usage error: what is wrong and the usage lines, on stderr; exit status 2.
int UsageError(const std::string& problem, const Subcommand* subcommand) {
    // The command is shown as "recpack" or "recpack NAME", so the --help hint points at the right
    // level.
    const std::string command =
        subcommand ? "recpack " + std::string(subcommand->name) : std::string("recpack");
    std::cerr << command << ": " << problem << "\nusage:\n";
    // Only usage lines, never details, so the error stays short; a null subcommand lists every
    // entry's usage.
    for (const Subcommand& s : kSubcommands)
        if (!subcommand || subcommand == &s) std::cerr << s.usage;
    std::cerr << "Run '" << command << " --help' for more.\n";
    // 2 sets usage errors apart from the 1 that a failing Run function returns.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // argv[0] is left out, so words[0] is the subcommand.
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) return UsageError("no subcommand given", nullptr);
    // Only a first word of --help or -h shows the full help; after a subcommand, help comes
    // through ParseArguments as parsed->help.
    if (words[0] == "--help" || words[0] == "-h") {
        PrintHelp(std::cout, nullptr);
        return 0;
    }
    const Subcommand* subcommand = nullptr;
    for (const Subcommand& s : kSubcommands)
        if (s.name == words[0]) subcommand = &s;
    if (!subcommand) return UsageError("unknown subcommand '" + words[0] + "'", nullptr);
    std::string problem;
    const auto parsed =
        recplay::ParseArguments(std::span(words).subspan(1), subcommand->rules, problem);
    if (!parsed) return UsageError(problem, subcommand);
    if (parsed->help) {
        PrintHelp(std::cout, subcommand);
        return 0;
    }
    // A second check, by subcommand name, on the parsed options; it runs before Qt is set up and
    // reports like any other usage error.
    if (const auto problem = recplay::PortableOptionProblem(subcommand->name, *parsed))
        return UsageError(*problem, subcommand);

    // Fonts for the overlay text need a GUI application; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As with the platform, a runtime folder already named in the environment is kept. With a temp
    // path of /tmp and uid 1000, the folder made is /tmp/runtime-1000.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt wants a private runtime folder; make the one it would fall back to, quietly.
        const QByteArray dir =
            QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(getuid());
        // Its result is not checked: when an earlier run left the folder, mkdir fails and the
        // folder is used as it stands.
        mkdir(dir.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", dir);
    }
    // Qt sees only the program name, so recpack's options never reach Qt's own argument handling;
    // qtArgc stays alive in main because QGuiApplication keeps a reference to it.
    int qtArgc = 1;
    // Made after both variables are set, since Qt reads them as it starts, and before run, since
    // the subcommands draw text with its fonts.
    QGuiApplication app(qtArgc, argv);
    // The chosen subcommand's result is the process's exit status.
    return subcommand->run(*parsed);
}
