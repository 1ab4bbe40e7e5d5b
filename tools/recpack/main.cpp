// recpack: looks into player files, exports their frames and writes demo player files.

#include <QDir>
#include <QGuiApplication>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "container/textlines.h"
#include "tools/recpack/demowriter.h"
#include "tools/recpack/frameexport.h"
#include "tools/recpack/playerfileinfo.h"

namespace {

int Usage() {
    std::cerr << "usage:\n"
                 "  recpack info FILE\n"
                 "  recpack frames FILE [--recording K] [--from A] [--to B] [--password TEXT] --out DIR\n"
                 "  recpack demo --player PROGRAM -o FILE [--width W] [--height H] [--seconds S] [--fps F]\n"
                 "               [--key-seconds K] [--coding jpeg|short1|short2|short3|ext1|ext2|ext3|ext10|ext20|ext30]\n"
                 "               [--no-cursor] [--password TEXT | --key-number N] [--overlay TEXT]\n"
                 "  recpack demo --player PROGRAM -o FILE --catalog [--password TEXT | --key-number N]\n"
                 "      three recordings (Intro, Setup, Usage) of their own sizes, codings and settings,\n"
                 "      all locked by the password or key number given; --catalog takes none of the size,\n"
                 "      length, rate, coding, cursor and overlay options\n";
    return 2;
}

// Reads "--name value" pairs after the positional arguments.
class Arguments {
public:
    Arguments(int argc, char** argv, int first) {
        for (int i = first; i < argc; ++i) args_.emplace_back(argv[i]);
    }
    // The value after flag, if the flag is there; bad is set when it has no value.
    std::optional<std::string> Value(const std::string& flag) {
        for (size_t i = 0; i < args_.size(); ++i) {
            if (args_[i] != flag) continue;
            used_.push_back(i);
            if (i + 1 >= args_.size()) {
                bad_ = true;
                return std::nullopt;
            }
            used_.push_back(i + 1);
            return args_[i + 1];
        }
        return std::nullopt;
    }
    std::optional<int32_t> Number(const std::string& flag) {
        auto text = Value(flag);
        if (!text) return std::nullopt;
        auto n = recplay::ParseDecimal(*text);
        if (!n) bad_ = true;
        return n;
    }
    bool Flag(const std::string& flag) {
        for (size_t i = 0; i < args_.size(); ++i)
            if (args_[i] == flag) {
                used_.push_back(i);
                return true;
            }
        return false;
    }
    // True when every argument was understood.
    bool AllUsed() const { return !bad_ && used_.size() == args_.size(); }

private:
    std::vector<std::string> args_;
    std::vector<size_t> used_;
    bool bad_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    // Fonts for the overlay text need a GUI application; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt wants a private runtime folder; make the one it would fall back to, quietly.
        const QByteArray dir = QDir::tempPath().toLocal8Bit() + "/runtime-" + QByteArray::number(getuid());
        mkdir(dir.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", dir);
    }
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    const std::string command = argv[1];

    if (command == "info") {
        if (argc != 3) return Usage();
        return recplay::PrintPlayerFileInfo(argv[2], std::cout, std::cerr) ? 0 : 1;
    }
    if (command == "frames") {
        if (argc < 3) return Usage();
        Arguments a(argc, argv, 3);
        recplay::FrameExportOptions o;
        o.path = argv[2];
        o.recording = a.Number("--recording").value_or(0);
        o.from = a.Number("--from");
        o.to = a.Number("--to");
        o.password = a.Value("--password");
        o.outDir = a.Value("--out").value_or("");
        if (!a.AllUsed() || o.outDir.empty()) return Usage();
        return recplay::ExportFrames(o, std::cerr) ? 0 : 1;
    }
    if (command == "demo") {
        Arguments a(argc, argv, 2);
        recplay::DemoCommand d;
        d.program = a.Value("--player").value_or("");
        d.output = a.Value("-o").value_or("");
        d.catalog = a.Flag("--catalog");
        d.width = a.Number("--width");
        d.height = a.Number("--height");
        d.seconds = a.Number("--seconds");
        d.framesPerSecond = a.Number("--fps");
        d.keyFrameSeconds = a.Number("--key-seconds");
        d.coding = a.Value("--coding");
        d.noCursor = a.Flag("--no-cursor");
        d.password = a.Value("--password");
        d.keyNumber = a.Number("--key-number");
        d.overlay = a.Value("--overlay");
        if (!a.AllUsed() || d.program.empty() || d.output.empty()) return Usage();
        return recplay::WriteDemoPlayerFile(d, std::cerr) ? 0 : 1;
    }
    return Usage();
}
