/*
 * Tests SignalReadyEvent against POSIX named semaphores: it posts one that exists and fails,
 * without creating one, when the name is missing, null or empty. Names carry the process id so
 * parallel runs do not collide.
 */
#include "platform/readyevent.h"

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace recplay {
namespace {

// A semaphore name no other test run uses.
std::string UniqueName(const char* what) {
    return "/recplay-test-" + std::string(what) + "-" + std::to_string(::getpid());
}

TEST(ReadyEvent, ExistingSemaphoreIsPostedOnEachSignal) {
    const std::string name = UniqueName("posted");
    // O_EXCL fails on a name left from an earlier run instead of reusing its count; starting at 0
    // makes the value after two signals exactly 2.
    sem_t* waiter = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(waiter, SEM_FAILED) << "errno " << errno;

    EXPECT_TRUE(SignalReadyEvent(name.c_str()));
    EXPECT_TRUE(SignalReadyEvent(name.c_str()));
    int value = -1;
    sem_getvalue(waiter, &value);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(sem_trywait(waiter), 0) << "the waiting program sees the signal";

    sem_close(waiter);
    sem_unlink(name.c_str());
}

TEST(ReadyEvent, MissingSemaphoreIsNeitherSignalledNorCreated) {
    const std::string name = UniqueName("missing");
    // Unlinking first makes sure the name does not exist.
    sem_unlink(name.c_str());
    const char* names[] = {name.c_str(), nullptr, "", "/recplay/no/such/dir"};
    for (const char* n : names) {
        EXPECT_FALSE(SignalReadyEvent(n)) << (n ? n : "(null)");
    }
    // Cleared so the ENOENT checked below can only come from this sem_open.
    errno = 0;
    EXPECT_EQ(sem_open(name.c_str(), 0), SEM_FAILED) << "the player must not create it";
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace recplay
