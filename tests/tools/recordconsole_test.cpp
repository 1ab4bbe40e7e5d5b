// The keys of `recpack record` on a terminal: every p pauses or resumes, even several in one
// read, and q ends the recording whatever came before it.

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <sstream>

#include "tools/recpack/recordconsole.h"

namespace recplay {
namespace {

using Request = RecorderControl::Request;

TEST(RecordConsole, EveryKeyTypedCountsEvenSeveralInOneRead) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no terminal";
    std::ostringstream err;
    {
        RecordConsole console(err, slave, -1);
        ASSERT_EQ(console.Descriptor(), slave);
        const struct {
            const char* typed;
            std::vector<Request> polls;  // what each poll after the typing gives
        } cases[] = {
            {"pp", {Request::PauseOrResume, Request::PauseOrResume, Request::None}},
            {"xPy", {Request::PauseOrResume, Request::None}},
            {"pq", {Request::Stop}},
            {"Q", {Request::Stop}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            const std::string typed = c.typed;
            ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
            usleep(50000);  // the terminal hands the bytes over
            for (size_t i = 0; i < c.polls.size(); ++i)
                EXPECT_EQ(console.Poll(i == 0), c.polls[i]) << "poll " << i;
            while (console.Poll(true) != Request::None) {
            }
        }
    }
    close(master);
    close(slave);
}

}  // namespace
}  // namespace recplay
