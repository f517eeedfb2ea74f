/*
 * Finds the programs and directories the tests need, gives them temporary directories and files,
 * and runs a program with its three standard streams on pipes. Each path comes from an environment
 * variable first and from a compiled-in value second. RunProcess prepares the arguments and
 * environment, forks, then feeds input and gathers both outputs in one poll loop before it
 * collects the exit status. Failures to set up a directory, a pipe or a fork throw
 * std::runtime_error.
 */
#include "support/test_env.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tolvane::test {
namespace fs = std::filesystem;

// The variable when it is set, else the path compiled in by tests/CMakeLists.txt.
static fs::path FromEnv(const char* name, const char* built) {
    // A variable that is set but empty counts as not set.
    const char* v = std::getenv(name);
    return v && *v ? fs::path(v) : fs::path(built);
}

#ifndef TOLVANE_TEST_TOLVANE_BIN
// Only the first macro is tested, so the build must define all four or none.
#define TOLVANE_TEST_TOLVANE_BIN ""
#define TOLVANE_TEST_FLAGPEEK_BIN ""
#define TOLVANE_TEST_SOURCE_DIR ""
#define TOLVANE_TEST_CORPUS_DIR ""
#endif

fs::path TolvaneBin() {
    return FromEnv("TOLVANE_BIN", TOLVANE_TEST_TOLVANE_BIN);
}
fs::path FlagpeekBin() {
    return FromEnv("FLAGPEEK_BIN", TOLVANE_TEST_FLAGPEEK_BIN);
}
fs::path SourceDir() {
    return FromEnv("TOLVANE_SOURCE_DIR", TOLVANE_TEST_SOURCE_DIR);
}
fs::path CorpusDir() {
    fs::path p = FromEnv("TOLVANE_CORPUS_DIR", TOLVANE_TEST_CORPUS_DIR);
    std::error_code ec;
    // The error_code overloads turn a directory that is missing or cannot be examined into an
    // empty path instead of an exception.
    if (p.empty() || !fs::is_directory(p, ec)) return {};
    return fs::canonical(p, ec);
}

ScratchDir::ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "tolvane-test-XXXXXX").string();
    // mkdtemp writes the final name over the six X characters, so it needs a writable buffer that
    // ends in a null byte.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ProcessResult RunProcess(const fs::path& program, const std::vector<std::string>& args,
                         const std::string& input, const std::vector<std::string>& env,
                         const fs::path& workDir) {
    // A child may exit without reading its input; the write then fails with EPIPE instead of
    // killing the test process. The setting stays after this call, and the child inherits it
    // through execve.
    std::signal(SIGPIPE, SIG_IGN);
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
    std::vector<std::string> envStore;
    // An inherited entry is dropped when env names the same variable: LANG=C in env replaces any
    // LANG already there.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& add : env)
            if (add.substr(0, add.find('=')) == name) replaced = true;
        if (!replaced) envStore.push_back(entry);
    }
    for (const auto& add : env) envStore.push_back(add);
    std::vector<char*> envp;
    // The pointers lead into envStore, which must not grow from here on; argStore and argv follow
    // the same rule.
    for (auto& s : envStore) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{program.string()};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // If the child kept its copy of the input pipe's write end, it would never see the end of
        // its own input.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        // No controlling terminal for the child: it must behave as in a pipe or cron job.
        setsid();
        // The directory changes before execve, so a relative program path is looked up from
        // workDir. Exit code 127 stands for a failure of either call.
        if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Reads report the end of output only when no write end is left open, this process's copies
    // included.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult result;
    size_t written = 0;
    if (input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    }
    int fds[2] = {outPipe[0], errPipe[0]};
    bool open[2] = {true, true};
    while (open[0] || open[1] || inPipe[1] >= 0) {
        pollfd p[3];
        int n = 0;
        for (int i = 0; i < 2; ++i)
            if (open[i]) p[n++] = {fds[i], POLLIN, 0};
        if (inPipe[1] >= 0) p[n++] = {inPipe[1], POLLOUT, 0};
        if (poll(p, n, -1) < 0) break;
        for (int i = 0; i < n; ++i) {
            if (!p[i].revents) continue;
            if (p[i].fd == inPipe[1]) {
                ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // A failed write gives up the rest of the input without an error, and the outputs
                // are still gathered.
                if (w <= 0 || written == input.size()) {
                    close(inPipe[1]);
                    inPipe[1] = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t r = read(p[i].fd, buf, sizeof buf);
            std::string& sink = p[i].fd == outPipe[0] ? result.out : result.err;
            if (r > 0) {
                sink.append(buf, static_cast<size_t>(r));
            } else {
                for (int k = 0; k < 2; ++k)
                    if (fds[k] == p[i].fd) open[k] = false;
            }
        }
    }
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the parent directories as needed and replaces an existing file whole; a failed open or
// write is not reported.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tolvane::test
