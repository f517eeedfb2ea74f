/*
 * Starts an external program with fork and execvp and blocks until it has ended; a failed exec
 * sends its errno back to the parent through a close-on-exec pipe. RunShellCommand is RunProgram
 * with the shell as the program, while QuoteCommand only builds text and starts nothing.
 */
#include "platform/sys/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/posix/signals/signals.h"

namespace tolvane::platform {

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    RunResult result;
    std::vector<std::string> store = args.empty() ? std::vector<std::string>{program} : args;
    std::vector<char*> argv;
    // The pointers lead into store, which must stay alive and unchanged until execvp has used
    // them.
    for (auto& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    // A pipe with close-on-exec tells the parent whether exec succeeded.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        result.error = errno;
        return result;
    }
    // As system(3) does: while the child runs, Ctrl-C and Ctrl-\ are the child's (the terminal
    // sends them to both); the child gets them back at their defaults.
    ExternalProgramSignals signals;
    pid_t pid = fork();
    if (pid < 0) {
        result.error = errno;
        close(report[0]);
        close(report[1]);
        return result;
    }
    if (pid == 0) {
        close(report[0]);
        RestoreChildSignals();
        execvp(program.c_str(), argv.data());
        int e = errno;
        ssize_t ignored = write(report[1], &e, sizeof e);
        (void)ignored;
        _exit(127);
    }
    // The parent has to drop its own write end, or the read below would never see end of file
    // after a successful exec.
    close(report[1]);
    int childError = 0;
    ssize_t n;
    do {
        n = read(report[0], &childError, sizeof childError);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A whole int means exec failed. After a successful exec the pipe was closed with nothing in
    // it, so n is 0.
    if (n == static_cast<ssize_t>(sizeof childError)) {
        result.error = childError;
        return result;
    }
    result.started = true;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status);
    return result;
}

RunResult RunShellCommand(const std::string& shell, const std::string& command) {
    return RunProgram(shell, {shell, "-c", command});
}

std::string QuoteCommand(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) {
        if (!out.empty()) out += ' ';
        bool plain = !a.empty();
        for (unsigned char c : a)
            if (!(isalnum(c) || strchr("-_./=:,+@%", c))) plain = false;
        if (plain) {
            out += a;
            continue;
        }
        out += '\'';
        // Between single quotes only the quote itself is special: it's becomes 'it'\''s'.
        for (char c : a) {
            if (c == '\'')
                out += "'\\''";
            else
                out += c;
        }
        out += '\'';
    }
    return out;
}

}  // namespace tolvane::platform
