/*
 * Works out from the environment and argv[0] where the program, its data directory and the shell
 * are, and keeps the results in one static object that the accessors return by reference.
 * InitProgramPaths fills all of it. Before that call ProgramDir computes its value on first use,
 * while the name is the default "TOLVANE" and the path and shell are empty. A later call of
 * InitProgramPaths changes what the references show.
 */
#include "frame/program_paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "frame/console.h"
#include "frame/cp866.h"
#include "platform/sys/directory.h"

namespace tolvane::frame {
namespace {

struct Paths {
    std::string dir;
    std::string name = "TOLVANE";
    std::string path;
    std::string shell;
};

Paths& P() {
    static Paths paths;
    return paths;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string SelfPath(const char* argv0) {
    // The system's answer comes first because argv[0] may be a bare name found through PATH, which
    // the fallback would place in the current directory.
    if (std::string own = platform::OwnExecutablePath(); !own.empty()) return own;
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(argv0 ? argv0 : "tolvane", ec);
    return ec ? std::string(argv0 ? argv0 : "tolvane") : p.lexically_normal().string();
}

}  // namespace

std::string ProgramDirFrom(const std::string& tolvaneHome, const std::string& xdgConfigHome,
                           const std::string& home) {
    std::string dir;
    if (!tolvaneHome.empty()) {
        dir = tolvaneHome;
    } else if (!xdgConfigHome.empty()) {
        dir = xdgConfigHome + "/tolvane";
    } else if (!home.empty()) {
        dir = home + "/.config/tolvane";
    } else {
        dir = ".";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // The trimming above leaves a lone "/" in place, and this test keeps it from becoming "//";
    // "/opt/t//" ends as "/opt/t/".
    if (dir != "/") dir += '/';
    return dir;
}

std::string ProgramNameFrom(const std::string& argv0) {
    std::string base = argv0;
    size_t slash = base.find_last_of('/');
    if (slash != std::string::npos) base = base.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    // A dot at position 0 is kept, since cutting there would leave an empty name.
    if (dot != std::string::npos && dot > 0) base = base.substr(0, dot);
    // Reached for a null argv[0], passed in as "", and for a path that ends in '/'.
    if (base.empty()) base = "tolvane";
    return UpperCase(base);
}

void InitProgramPaths(const char* argv0) {
    Paths& p = P();
    p.dir = ProgramDirFrom(Env("TOLVANE_HOME"), Env("XDG_CONFIG_HOME"), Env("HOME"));
    p.name = ProgramNameFrom(argv0 ? argv0 : "");
    p.path = SelfPath(argv0);
    std::string shell = Env("SHELL");
    if (platform::IsExecutableFile(shell)) {
        p.shell = shell;
    } else if (platform::IsExecutableFile("/bin/sh")) {
        p.shell = "/bin/sh";
    } else {
        p.shell.clear();
        FreshLine();
        ConsoleWrite("Error: Invalid value of SHELL environment variable\n");
    }
}

const std::string& ProgramDir() {
    // Empty means not computed yet, as ProgramDirFrom does not return an empty string.
    if (P().dir.empty())
        P().dir = ProgramDirFrom(Env("TOLVANE_HOME"), Env("XDG_CONFIG_HOME"), Env("HOME"));
    return P().dir;
}
const std::string& ProgramName() {
    return P().name;
}
const std::string& ProgramPath() {
    return P().path;
}
const std::string& ShellPath() {
    return P().shell;
}

bool EnsureProgramDir() {
    std::error_code ec;
    std::filesystem::create_directories(ProgramDir(), ec);
    // The outcome is judged by what exists now: a directory that was already there counts as
    // success, a plain file of that name as failure.
    return std::filesystem::is_directory(ProgramDir(), ec);
}

void SetProgramPathsForTest(const std::string& dir, const std::string& name,
                            const std::string& path) {
    // The shell is left as it was.
    P().dir = dir;
    P().name = name;
    P().path = path;
}

}  // namespace tolvane::frame
