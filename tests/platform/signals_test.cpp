#include "platform/posix/signals/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "platform/sys/process.h"
#include "support/test_env.h"

namespace tolvane::platform {
namespace {

// Runs `body` in a child process; its wait status.
int InChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        // As started from an interactive shell (a background job starts with SIGINT ignored).
        signal(SIGINT, SIG_DFL);
        signal(SIGQUIT, SIG_DFL);
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(Signals, ARunEndedByASignalRunsItsStepsRemovesItsFilesAndTellsTheSignal) {
    test::ScratchDir dir;
    const auto flag = dir / "007b002d.bsy";
    const auto marker = dir / "step-ran";
    static std::string markerPath;
    markerPath = marker.string();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        test::WriteFile(flag, "");
        std::filesystem::remove(marker);
        const int status = InChild([&] {
            AddSignalStep([](int) {
                const int fd = open(markerPath.c_str(), O_WRONLY | O_CREAT, 0644);
                if (fd >= 0) close(fd);
            });
            RemoveFileOnSignal busy(flag);
            raise(sig);
            _exit(0);  // not reached
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " " << status;
        EXPECT_FALSE(std::filesystem::exists(flag)) << sig;
        EXPECT_TRUE(std::filesystem::exists(marker)) << sig;
    }
    // A file given up before the signal is left alone.
    test::WriteFile(flag, "the mailer's own");
    const int status = InChild([&] {
        RemoveFileOnSignal busy(flag);
        busy.Forget();
        raise(SIGTERM);
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(std::filesystem::exists(flag));
}

TEST(Signals, ACtrlCForAnExternalProgramIsTheProgramsNotOurs) {
    // The whole process group gets SIGINT, as from the terminal's Ctrl-C.
    const int status = InChild([] {
        setsid();
        const RunResult r = RunProgram("sh", {"sh", "-c", "kill -INT 0; sleep 1; exit 3"});
        // The shell got the default action back and ended by the signal; we go on.
        _exit(r.started && (r.exitCode == 128 + SIGINT || r.exitCode == 3) ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Afterwards Ctrl-C is ours again.
    const int after = InChild([] {
        RunProgram("true", {});
        raise(SIGINT);
    });
    EXPECT_TRUE(WIFSIGNALED(after) && WTERMSIG(after) == SIGINT);
}

}  // namespace
}  // namespace tolvane::platform
