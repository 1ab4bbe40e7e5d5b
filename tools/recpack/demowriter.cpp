#include "demowriter.h"

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>

#include "container/formatconstants.h"
#include "writer/demo.h"
#include "writer/playerfilewriter.h"
#include "writer/recordingwriter.h"

namespace recplay {

namespace {

std::optional<PictureCoding> CodingNamed(const std::string& name) {
    static const std::map<std::string, PictureCoding> kNames = {
        {"jpeg", PictureCoding::Jpeg},         {"short1", PictureCoding::Short1},
        {"short2", PictureCoding::Short2},     {"short3", PictureCoding::Short3},
        {"ext1", PictureCoding::Extended1},    {"ext2", PictureCoding::Extended2},
        {"ext3", PictureCoding::Extended3},    {"ext10", PictureCoding::Extended10},
        {"ext20", PictureCoding::Extended20},  {"ext30", PictureCoding::Extended30},
    };
    const auto it = kNames.find(name);
    if (it == kNames.end()) return std::nullopt;
    return it->second;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

bool WriteDemoPlayerFile(const DemoCommand& c, std::ostream& err) {
    DemoOptions d;
    d.width = c.width.value_or(d.width);
    d.height = c.height.value_or(d.height);
    d.seconds = c.seconds.value_or(d.seconds);
    d.framesPerSecond = c.framesPerSecond.value_or(d.framesPerSecond);
    d.keyFrameSeconds = c.keyFrameSeconds.value_or(d.keyFrameSeconds);
    d.withCursor = !c.noCursor;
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
    if (d.width < 16 || d.height < 16 || d.width > format::kMaxFrameDimension || d.height > format::kMaxFrameDimension ||
        d.seconds < 1 || d.seconds > 3600 || d.framesPerSecond < 1 || d.framesPerSecond > 60 || d.keyFrameSeconds < 1) {
        err << "demo size, length or rate out of range\n";
        return false;
    }
    std::vector<uint8_t> program;
    if (!ReadFile(c.program, program)) {
        err << c.program << ": cannot be read\n";
        return false;
    }
    try {
        RecordingOptions options = MakeDemoRecordingOptions(d);
        if (c.password) {
            options.protection = ProtectionMode::Password;
            options.password = *c.password;
        } else if (c.keyNumber) {
            options.protection = ProtectionMode::KeyNumber;
            options.keyNumber = *c.keyNumber;
        }
        RecordingWriter writer(options);
        AddDemoFrames(DemoScene(d), writer);
        const std::vector<uint8_t> file = MakeSingleRecordingPlayerFile(program, writer);
        std::ofstream out(c.output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) {
            err << c.output << ": cannot be written\n";
            return false;
        }
    } catch (const std::exception& e) {
        err << "the demo cannot be written: " << e.what() << "\n";
        return false;
    }
    return true;
}

}  // namespace recplay
