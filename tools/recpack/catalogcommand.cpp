#include "tools/recpack/catalogcommand.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

#include "container/formatconstants.h"
#include "tools/recpack/commandinputs.h"
#include "tools/recpack/outputfile.h"
#include "tools/recpack/portablecommand.h"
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

// The portable program image, --player's program, or the one in front of the recordings of
// file.
bool ProgramFor(bool portable, const std::optional<std::string>& player, FileStream& file,
                const PlayerFileLayout& layout, std::vector<uint8_t>& program, std::ostream& err) {
    if (portable) return ReadPortableImage(program, err);
    if (player) {
        if (ReadWholeFile(*player, program)) return true;
        err << *player << ": cannot be read\n";
        return false;
    }
    program = ProgramOf(file, layout);
    if (!program.empty()) return true;
    err << "the program in front of the recordings cannot be read: give one with --player\n";
    return false;
}

std::string BaseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// --title K=TEXT, all of them; false with the reason written to err.
bool TitlesFrom(const std::vector<std::string>& given, std::map<int, std::string>& titles,
                std::ostream& err) {
    for (const std::string& t : given) {
        const size_t equals = t.find('=');
        int k = -1;
        const auto [end, ec] =
            std::from_chars(t.data(), t.data() + (equals == std::string::npos ? 0 : equals), k);
        if (equals == std::string::npos || ec != std::errc() || end != t.data() + equals || k < 0) {
            err << "--title needs K=TEXT with K a recording of the result (from 0), not '" << t
                << "'\n";
            return false;
        }
        titles[k] = t.substr(equals + 1);
    }
    return true;
}

}  // namespace

int RunCatalog(const CatalogCommand& c, std::ostream& err) {
    LockChoice lock;
    if (!LockFromOptions(c.password, c.keyNumber, lock, err)) return 1;
    const Protection to = ProtectionOf(lock);
    std::map<int, std::string> titles;
    if (!TitlesFrom(c.titles, titles, err)) return 1;

    std::vector<CatalogRecording> recordings;
    std::vector<uint8_t> program;
    int64_t offset = 0;  // where the next recording begins in the catalog
    for (const std::string& input : c.inputs) {
        FileStream file;
        if (!file.Open(input)) {
            err << input << ": cannot be opened\n";
            return 1;
        }
        auto layout = LocateRecordings(file);
        if (!layout) {
            err << input << ": " << layout.error().Text() << "\n";
            return 1;
        }
        std::string password;
        if (layout->protectionMode == ProtectionMode::Password) {
            const auto opens = std::find_if(
                c.inputPasswords.begin(), c.inputPasswords.end(),
                [&](const std::string& p) { return PasswordOpens(p, layout->protectionValue); });
            if (opens == c.inputPasswords.end()) {
                err << input << ": locked: give its password with --in-password\n";
                return 1;
            }
            password = *opens;
        }
        if (recordings.empty()) {
            if (!ProgramFor(c.portable, c.player, file, *layout, program, err)) return 1;
            offset = static_cast<int64_t>(program.size());
        }
        const Protection from = MakeProtection(*layout, password);
        for (const CatalogEntry& entry : layout->catalog) {
            if (recordings.size() == format::kMaxCatalogEntries) {
                err << "a catalog holds at most " << format::kMaxCatalogEntries << " recordings\n";
                return 1;
            }
            if (offset > std::numeric_limits<int32_t>::max()) {
                err << "the catalog would be larger than 2 GiB\n";
                return 1;
            }
            auto bytes = CopyRecording(file, entry, from, to, static_cast<int32_t>(offset));
            if (!bytes) {
                err << input << ": " << bytes.error().Text() << "\n";
                return 1;
            }
            offset += static_cast<int64_t>(bytes->size());
            const int k = static_cast<int>(recordings.size());
            std::string title = entry.title.empty() ? BaseName(input) : entry.title;
            if (const auto given = titles.find(k); given != titles.end()) title = given->second;
            recordings.push_back({title, std::move(*bytes)});
        }
    }
    if (!titles.empty() && titles.rbegin()->first >= static_cast<int>(recordings.size())) {
        err << "--title names recording " << titles.rbegin()->first << ", but the catalog holds "
            << recordings.size() << " (from 0)\n";
        return 1;
    }
    std::vector<uint8_t> file;
    try {
        file = MakeCatalogPlayerFile(program, recordings, TrailerKeyNumber(to),
                                     TrailerPasswordHash(to));
    } catch (const std::exception& e) {
        err << "the catalog cannot be made: " << e.what() << "\n";
        return 1;
    }
    return WriteFileWhole(c.output, file, 0755, err) ? 0 : 1;
}

int RunExtract(const ExtractCommand& c, std::ostream& err) {
    auto recording = OpenPlayerRecording(c.input, c.recording, c.password, err);
    if (!recording) return 1;
    std::vector<uint8_t> program;
    if (!ProgramFor(c.portable, c.player, *recording->file, recording->layout, program, err)) return 1;
    const Protection lock = MakeProtection(recording->layout, recording->password);
    if (program.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        err << "the player file would be larger than 2 GiB\n";
        return 1;
    }
    auto bytes =
        CopyRecording(*recording->file, recording->layout.catalog[static_cast<size_t>(c.recording)],
                      lock, lock, static_cast<int32_t>(program.size()));
    if (!bytes) {
        err << c.input << ": " << bytes.error().Text() << "\n";
        return 1;
    }
    if (program.size() + bytes->size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        err << "the player file would be larger than 2 GiB\n";
        return 1;
    }
    program.insert(program.end(), bytes->begin(), bytes->end());
    return WriteFileWhole(c.output, program, 0755, err) ? 0 : 1;
}

}  // namespace recplay
