#include "tools/recpack/catalogcommand.h"

#include <unistd.h>
#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <memory>

#include "container/formatconstants.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/progressline.h"
#include "tools/recpack/recordingfile.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingcopy.h"

namespace recplay {

namespace {

// The program image in front of a player file's recordings.
std::vector<uint8_t> ProgramOf(FileStream& file, const PlayerFileLayout& layout) {
    int64_t start = layout.catalog.empty() ? 0 : layout.catalog.front().start;
    for (const CatalogEntry& e : layout.catalog) start = std::min<int64_t>(start, e.start);
    std::vector<uint8_t> program;
    if (start <= 0 || !file.Seek(0) || !file.ReadBytes(start, program)) program.clear();
    return program;
}

// The program image of the result: the portable one or --player's, read before anything
// else, or else the one in front of the first input's recordings.
struct ProgramChoice {
    std::vector<uint8_t> bytes;
    bool given = false;  // by --portable or --player
};

// Reads the program that --portable or --player gives, if either is, and adds the path it
// was read from to read (the files the output must not replace); false with the reason
// written to err.
bool ReadGivenProgram(bool portable, const std::optional<std::string>& player, ProgramChoice& program,
                      std::vector<std::string>& read, std::ostream& err) {
    if (!portable && !player) return true;
    const std::optional<std::string> path = ReadProgram(portable, player, program.bytes, err);
    if (!path) return false;
    read.push_back(*path);
    program.given = true;
    return true;
}

// The given program, or the one in front of the recordings of file.
bool ProgramFor(ProgramChoice& program, FileStream& file, const PlayerFileLayout& layout,
                std::ostream& err) {
    if (program.given) return true;
    program.bytes = ProgramOf(file, layout);
    if (!program.bytes.empty()) return true;
    err << "the program in front of the recordings cannot be read: give one with --player\n";
    return false;
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// --title K=TEXT, all of them, keyed by the recording's index (K − 1); false with the reason
// written to err.
bool TitlesFrom(const std::vector<std::string>& given, std::map<int, std::string>& titles,
                std::ostream& err) {
    for (const std::string& t : given) {
        const size_t equals = t.find('=');
        int k = 0;
        const auto [end, ec] =
            std::from_chars(t.data(), t.data() + (equals == std::string::npos ? 0 : equals), k);
        if (equals == std::string::npos || ec != std::errc() || end != t.data() + equals) {
            err << "--title needs K=TEXT with K a recording of the result (counted from 1), not '"
                << t << "'\n";
            return false;
        }
        if (k < 1) {
            err << RecordingNumberNote("--title K=TEXT", k) << "\n";
            return false;
        }
        titles[k - 1] = t.substr(equals + 1);
    }
    return true;
}

// One input of a catalog, open, with the password that opens it (if it is locked by one).
struct CatalogInput {
    std::string path;
    std::unique_ptr<FileStream> file = std::make_unique<FileStream>();
    PlayerFileLayout layout;
    std::string password;
};

// Opens an input and finds the --in-password that opens it; false with the reason written to
// err.
bool OpenInput(const std::string& path, const std::vector<std::string>& passwords,
               CatalogInput& input, std::ostream& err) {
    input.path = path;
    if (!input.file->Open(path)) {
        err << path << ": cannot be opened\n";
        return false;
    }
    auto layout = LocateRecordings(*input.file);
    if (!layout) {
        err << path << ": " << layout.error().Text() << "\n";
        return false;
    }
    input.layout = std::move(*layout);
    if (input.layout.protectionMode != ProtectionMode::Password) return true;
    const auto opens = std::find_if(passwords.begin(), passwords.end(), [&](const std::string& p) {
        return PasswordOpens(p, input.layout.protectionValue);
    });
    if (opens == passwords.end()) {
        err << path << ": locked: give its password with --in-password\n";
        return false;
    }
    input.password = *opens;
    return true;
}

// The lock the inputs share when the command names none: a password lock if any input has
// one (all such inputs must share it), else a key number lock if any input has one (all the
// same). Nothing when no input is locked; false with the reason written to err when the
// inputs' locks differ.
bool InputsLock(const std::vector<CatalogInput>& inputs, std::optional<Protection>& lock,
                std::string& from, std::ostream& err) {
    for (const ProtectionMode mode : {ProtectionMode::Password, ProtectionMode::KeyNumber}) {
        const CatalogInput* first = nullptr;
        for (const CatalogInput& input : inputs) {
            if (input.layout.protectionMode != mode) continue;
            if (!first) {
                first = &input;
                continue;
            }
            if (input.layout.protectionValue == first->layout.protectionValue) continue;
            err << first->path << " and " << input.path << " are locked with different "
                << (mode == ProtectionMode::Password ? "passwords" : "key numbers")
                << ": give the catalog's lock with --password or --key-number, or --unlock\n";
            return false;
        }
        if (first) {
            lock = MakeProtection(first->layout, first->password);
            from = first->path;
            return true;
        }
    }
    return true;
}

}  // namespace

int RunCatalog(const CatalogCommand& c, std::ostream& err) {
    const WrittenSummary summary(err, STDERR_FILENO);
    LockChoice lock;
    if (!LockFromOptions(c.password, c.keyNumber, lock, err)) return 1;
    if (c.unlock && lock.mode != ProtectionMode::None) {
        err << "give --unlock or a lock (--password, --key-number), not both\n";
        return 1;
    }
    std::map<int, std::string> titles;
    if (!TitlesFrom(c.titles, titles, err)) return 1;
    // Every input holds at least one recording.
    if (c.inputs.size() > size_t(format::kMaxCatalogEntries)) {
        err << "a catalog holds at most " << format::kMaxCatalogEntries << " recordings\n";
        return 1;
    }
    std::vector<std::string> read = c.inputs;
    ProgramChoice program;
    if (!ReadGivenProgram(c.portable, c.player, program, read, err) ||
        !OutputIsNotAnInput(c.output, read, err))
        return 1;

    std::vector<CatalogInput> inputs(c.inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        if (!OpenInput(c.inputs[i], c.inputPasswords, inputs[i], err)) return 1;

    // The result's lock: the one asked for, none with --unlock, else the inputs' own.
    Protection to = ProtectionOf(lock);
    std::optional<Protection> kept;
    std::string keptFrom;
    if (!InputsLock(inputs, kept, keptFrom, err)) return 1;
    std::string lockNote;
    if (lock.mode == ProtectionMode::None && kept) {
        if (c.unlock) {
            lockNote =
                "the catalog is written unlocked (--unlock), though " + keptFrom + " was locked\n";
        } else {
            to = *kept;
            lockNote = std::string("the catalog keeps the ") +
                       (to.mode == ProtectionMode::Password ? "password" : "key number") + " of " +
                       keptFrom + " (--unlock writes it unlocked)\n";
        }
    }

    std::vector<CatalogRecording> recordings;
    int64_t offset = 0;  // where the next recording begins in the catalog
    for (CatalogInput& input : inputs) {
        if (recordings.empty()) {
            if (!ProgramFor(program, *input.file, input.layout, err)) return 1;
            offset = static_cast<int64_t>(program.bytes.size());
        }
        const Protection from = MakeProtection(input.layout, input.password);
        for (const CatalogEntry& entry : input.layout.catalog) {
            if (recordings.size() == format::kMaxCatalogEntries) {
                err << "a catalog holds at most " << format::kMaxCatalogEntries << " recordings\n";
                return 1;
            }
            if (offset > std::numeric_limits<int32_t>::max()) {
                err << "the catalog would be larger than 2 GiB\n";
                return 1;
            }
            auto bytes = CopyRecording(*input.file, entry, from, to, static_cast<int32_t>(offset));
            if (!bytes) {
                err << input.path << ": " << bytes.error().Text() << "\n";
                return 1;
            }
            offset += static_cast<int64_t>(bytes->size());
            const int k = static_cast<int>(recordings.size());
            std::string title = entry.title.empty() ? BaseName(input.path) : entry.title;
            if (const auto given = titles.find(k); given != titles.end()) title = given->second;
            recordings.push_back({title, std::move(*bytes)});
        }
    }
    if (!titles.empty() && titles.rbegin()->first >= static_cast<int>(recordings.size())) {
        err << "--title names recording " << titles.rbegin()->first + 1
            << ", but the catalog holds " << recordings.size() << " (counted from 1)\n";
        return 1;
    }
    std::vector<uint8_t> file;
    try {
        file = MakeCatalogPlayerFile(program.bytes, recordings, TrailerKeyNumber(to),
                                     TrailerPasswordHash(to));
    } catch (const std::exception& e) {
        err << "the catalog cannot be made: " << e.what() << "\n";
        return 1;
    }
    if (!WriteFileWhole(c.output, file, OutputKind::Program, err)) return 1;
    err << lockNote;
    summary.Report(c.output, static_cast<int64_t>(file.size()),
                   std::to_string(recordings.size()) +
                       (recordings.size() == 1 ? " recording" : " recordings"));
    return 0;
}

int RunExtract(const ExtractCommand& c, std::ostream& err) {
    const WrittenSummary summary(err, STDERR_FILENO);
    std::vector<std::string> read = {c.input};
    ProgramChoice choice;
    if (!ReadGivenProgram(c.portable, c.player, choice, read, err) ||
        !OutputIsNotAnInput(c.output, read, err))
        return 1;
    auto recording = OpenPlayerRecording(c.input, c.recording, c.password, err);
    if (!recording || !ProgramFor(choice, *recording->file, recording->layout, err)) return 1;
    std::vector<uint8_t>& program = choice.bytes;
    const Protection lock = MakeProtection(recording->layout, recording->password);
    if (program.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        err << "the player file would be larger than 2 GiB\n";
        return 1;
    }
    auto bytes = CopyRecording(*recording->file, recording->layout.catalog[recording->index], lock,
                               lock, static_cast<int32_t>(program.size()));
    if (!bytes) {
        err << c.input << ": " << bytes.error().Text() << "\n";
        return 1;
    }
    if (program.size() + bytes->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        err << "the player file would be larger than 2 GiB\n";
        return 1;
    }
    program.insert(program.end(), bytes->begin(), bytes->end());
    if (!WriteFileWhole(c.output, program, OutputKind::Program, err)) return 1;
    summary.Report(c.output, static_cast<int64_t>(program.size()),
                   "recording " + std::to_string(c.recording));
    return 0;
}

}  // namespace recplay
