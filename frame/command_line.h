// The command line of tolvane: an optional switch, then an optional filelist name; or a filelist
// name alone.
//
// The first argument is a switch when it starts with '-', '/' or '\' and is exactly two
// characters long (three for -V+, -V-, -V*; any other third character after V is ignored). The
// letter is compared after upper-casing and handed to the mode as typed (lower case means
// interactive use). Anything else, unknown letters and other three-character switches included,
// is itself the filelist name to view. "--help" and "-h" show the usage, "--version" the banner
// line.
#pragma once

#include <string>
#include <vector>

namespace tolvane::frame {

enum class RunMode {
    kCommandMenu,    // no arguments
    kCompile,        // -C
    kUpdate,         // -U
    kView,           // -V, -V+, -V-, -V*, or a file name
    kAnnounce,       // -A
    kDatabase,       // -B
    kReadyRequests,  // -F
    kUsage,          // -?, -H, --help
    kVersion,        // --version
};

struct CommandLine {
    RunMode mode = RunMode::kCommandMenu;
    char modeLetter = 0;   // the switch letter as typed; 'V' for a bare file name
    char selection = 0;    // 0, '+', '-' or '*' (view only)
    std::string fileName;  // the filelist argument; empty when none was given
};

// `args` are the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// True for the modes that take a filelist name (and so resolve it first).
bool TakesFileName(RunMode mode);

}  // namespace tolvane::frame
