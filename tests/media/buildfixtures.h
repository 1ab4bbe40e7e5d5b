#pragma once
// Builds in memory for the tests, and inputs made with the ffmpeg program for the shapes of
// input other programs write (a stream that changes its sound or its picture size, time
// stamps that jump, cover art).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "media/recordingbuilder.h"
#include "video/fixtures.h"
#include "writer/bytesink.h"

namespace recplay::test {

// A build's account and the player file it made (a program image, then the recording).
struct Built {
    BuiltRecording info;
    std::vector<uint8_t> file;
};

inline Built Build(const BuildOptions& o,
                   const std::function<bool(const BuildProgress&)>& progress = {}) {
    MemorySink sink(testing::ProgramImage());
    Built built;
    built.info = BuildRecording(o, sink, nullptr, progress);
    built.file = sink.Take();
    return built;
}

// Runs the ffmpeg program with these arguments in folder (quietly, overwriting); a failure
// of the test when it fails or is missing (scripts/setup.sh installs Debian's ffmpeg).
inline void Ffmpeg(const std::string& folder, const std::string& arguments) {
    const std::string command =
        "cd '" + folder + "' && ffmpeg -nostdin -loglevel error -y " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0)
        << command << "\n(the inputs of this test are made with the ffmpeg program of the "
        << "Debian package ffmpeg, which scripts/setup.sh installs)";
}

}  // namespace recplay::test
