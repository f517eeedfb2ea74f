/*
 * Starts a program as a child process, waits for it and turns its end into one int. RunProgram is
 * a thin layer over RunTool: it puts the binary first, discards the output and points TOLVANE_HOME
 * at a directory that PrepareProgramDir has laid out beforehand. A list that can be neither linked
 * nor copied ends the whole process, while a failed start only returns -1.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

extern char** environ;

namespace tolvane::bench {

int RunTool(std::vector<std::string> args, const std::string& stdoutPath,
            const std::vector<std::string>& environment) {
    if (args.empty()) return -1;
    std::vector<char*> argv;
    // These pointers reach into the strings of args, which must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> set = environment;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const size_t eq = entry.find('=');
        bool replaced = false;
        // The comparison includes the equals sign, so TOLVANE_HOME=/x replaces an inherited
        // TOLVANE_HOME=/y but leaves TOLVANE_HOME2=/y alone.
        for (const std::string& s : set)
            replaced = replaced || (eq != entry.npos && s.starts_with(entry.substr(0, eq + 1)));
        if (!replaced) envp.push_back(*e);
    }
    for (std::string& s : set) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid;
    const int started = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (started != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ProgramDir PrepareProgramDir(const std::string& dir, const std::string& list,
                             const std::string& settings) {
    namespace fs = std::filesystem;
    ProgramDir d{dir + "/L.LST", dir + "/L.PIN", dir + "/home"};
    std::error_code ec;
    fs::create_directories(d.home, ec);
    std::ofstream(d.home + "/TOLVANE.INI") << settings;
    // The old name must go first: both the link and the copy fail on an existing file.
    fs::remove(d.list, ec);
    fs::create_hard_link(list, d.list, ec);
    if (ec && !fs::copy_file(list, d.list, ec)) {
        std::perror(d.list.c_str());
        std::exit(1);
    }
    return d;
}

int RunProgram(const std::string& binary, const ProgramDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), binary);
    return RunTool(std::move(args), "/dev/null", {"TOLVANE_HOME=" + dir.home});
}

}  // namespace tolvane::bench
