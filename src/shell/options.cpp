/*
 * Turns recplay's arguments into a ParsedOptions: at most one file plus start settings, a Help or
 * Version request, or a UsageError with its message. ParseOptions reads the arguments once, left
 * to right, and stops at the first problem through Usage, which builds the error result. Count
 * checks every numeric value before it is used. UsageText and VersionText build the texts printed
 * for --help and --version.
 */
#include "options.h"

#include "container/textlines.h"

namespace recplay {

namespace {

ParsedOptions Usage(std::string error) {
    ParsedOptions p;
    p.action = ParsedOptions::UsageError;
    p.error = std::move(error);
    return p;
}

// A whole non-negative decimal number.
std::optional<int32_t> Count(const std::string& text) {
    // Signs, spaces and empty text are refused before ParseDecimal sees the text: "-3" and "3x"
    // give nullopt, while "007" is passed on.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return ParseDecimal(text);
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions p;
    bool optionsEnded = false;
    bool sawMute = false, sawRecording = false, sawRange = false, sawFullScreen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An argument is a file name when it does not start with '-', is empty, is a lone "-", or
        // follows "--". For example, "-" opens a file named "-". A second file is an error; it
        // does not replace the first.
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            if (!p.file.empty()) return Usage("only one file can be opened: " + a);
            p.file = a;
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // Help and Version return at once, so later arguments are never checked, even bad ones; an
        // error in an earlier argument has already returned.
        if (a == "--help" || a == "-h") {
            p.action = ParsedOptions::Help;
            return p;
        }
        if (a == "--version") {
            p.action = ParsedOptions::Version;
            return p;
        }
        // With no '=', find gives npos and substr takes the whole argument as the name.
        const size_t equals = a.find('=');
        const std::string name = a.substr(0, equals);
        // Returns true only on the first call for a given flag, then marks it as seen, so a
        // repeated option becomes an error.
        auto once = [&](bool& seen) {
            const bool first = !seen;
            seen = true;
            return first;
        };
        if (name == "--mute" || name == "--fullscreen") {
            if (equals != std::string::npos) return Usage(name + " takes no value");
            if (!once(name == "--mute" ? sawMute : sawFullScreen)) return Usage(name + " is given twice");
            (name == "--mute" ? p.start.mute : p.start.fullScreen) = true;
        } else if (name == "--recording") {
            if (!once(sawRecording)) return Usage("--recording is given twice");
            std::string value;
            if (equals != std::string::npos) {
                value = a.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            const auto k = Count(value);
            if (!k || *k < 1) return Usage("--recording takes a recording number from 1");
            // The viewer counts from 1 and the value is stored from 0: "--recording 3" gives
            // recording 2, and "--recording=0" is refused.
            p.start.recording = *k - 1;
        } else if (name == "--range") {
            if (equals != std::string::npos) return Usage("--range takes two numbers: --range A B");
            if (!once(sawRange)) return Usage("--range is given twice");
            const char* const needsTwo = "--range takes two frame numbers: --range A B";
            // A at i + 1 and B at i + 2 both have to exist, so the size must be greater than i +
            // 2.
            if (i + 2 >= args.size()) return Usage(needsTwo);
            const auto first = Count(args[i + 1]);
            const auto last = Count(args[i + 2]);
            if (!first || !last) return Usage(needsTwo);
            // The range [A, B) must not be empty: "--range 5 5" is refused. Afterwards i skips
            // both numbers.
            if (*first >= *last) return Usage("--range A B needs A below B");
            p.start.rangeFirst = *first;
            p.start.rangeLast = *last;
            i += 2;
        } else {
            return Usage("unknown option " + a);
        }
    }
    return p;
}

std::string UsageText(const std::string& program) {
    return "usage: " + program +
           " [FILE] [--mute] [--recording K] [--range A B] [--fullscreen]\n"
           "       " + program + " --help | --version | --licenses | --clean-cache\n"
           "\n"
           "Plays the screen recordings of a player file. FILE is read as data: whatever program\n"
           "stands in front of its recordings is never run. Without FILE, an Open dialog asks for\n"
           "one (a player file that holds recordings of its own plays them instead).\n"
           "\n"
           "  --mute          play without sound\n"
           "  --recording K   start with recording K of the file (1 is the first)\n"
           "  --range A B     play frames A to B - 1 of a file with one recording, then close\n"
           "  --fullscreen    start in full screen\n"
           "  --help, -h      show this text\n"
           "  --version       show the version\n"
           "  --licenses      list the libraries a portable player file runs on, with their licences\n"
           "  --clean-cache   remove the runtimes portable player files unpacked that no player uses\n";
}

std::string VersionText() { return std::string("recplay ") + RECPLAY_VERSION + "\n"; }

}  // namespace recplay
