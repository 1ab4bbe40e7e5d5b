#pragma once
// A test that needs a server program: skipped on a developer machine without it (saying
// why), failed in CI ($CI set). A server that is there but does not start fails the test
// where it is started.

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <cstdlib>
#include <string>

namespace recplay::test {

// Whether a server's program is installed; otherwise the reason to skip (or fail in CI).
inline bool ServerProgramFound(const QString& program, std::string& why) {
    if (!QStandardPaths::findExecutable(program).isEmpty()) return true;
    why = program.toStdString() + " is not installed (scripts/setup.sh installs it)";
    return false;
}

#define RECPLAY_REQUIRE_SERVER(program)                                    \
    do {                                                                   \
        std::string why_;                                                  \
        if (!::recplay::test::ServerProgramFound(program, why_)) {         \
            if (std::getenv("CI")) FAIL() << why_;                         \
            GTEST_SKIP() << why_;                                          \
        }                                                                  \
    } while (0)

}  // namespace recplay::test
