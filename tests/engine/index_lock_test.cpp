#include "engine/index_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/test_env.h"

namespace tolvane::engine {
namespace {

using namespace std::chrono_literals;

TEST(IndexLock, ASecondRunWaitsAndOneRunSharesItsOwnLock) {
    test::ScratchDir dir;
    const auto index = dir / "FILES.PIN";
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t other = fork();
    if (other == 0) {  // another run holding the lock until told to go
        IndexLock lock;
        const char held = lock.Acquire(index, 0ms) ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(2);
        char c;
        if (read(release[0], &c, 1) != 1) _exit(2);
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    ASSERT_EQ(held, 'y');

    IndexLock mine;
    EXPECT_FALSE(mine.Acquire(index, 100ms));  // held elsewhere past the wait
    EXPECT_FALSE(mine.Holds());

    // Released while this run waits: the wait ends with the lock.
    std::thread go([&] {
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(write(release[1], "x", 1), 1);
    });
    EXPECT_TRUE(mine.Acquire(index, 5s));
    go.join();
    int status = 0;
    waitpid(other, &status, 0);

    // The viewer runs the updater, which runs the compiler: one run, one lock.
    IndexLock nested, deeper;
    EXPECT_TRUE(nested.Acquire(index, 0ms));
    EXPECT_TRUE(deeper.Acquire(dir.path() / "." / "FILES.PIN", 0ms));
    EXPECT_TRUE(std::filesystem::exists(IndexLockPath(index)));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

}  // namespace
}  // namespace tolvane::engine
