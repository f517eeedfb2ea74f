// Running external programs and waiting for them.
#pragma once

#include <string>
#include <vector>

namespace tolvane::platform {

struct RunResult {
    bool started = false;  // false: the program could not be started (see error)
    int exitCode = -1;     // the program's exit code; 128 + signal when a signal ended it
    int error = 0;         // errno of a failed start
};

// Runs `program` with the argument vector `args` (args[0] is the program's name for itself;
// empty args give {program}) and waits for it. A program without '/' is looked up on $PATH.
// No shell is involved, so names from outside cannot change what runs.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);
// Runs a user's own command line through `shell -c command` and waits for it.
RunResult RunShellCommand(const std::string& shell, const std::string& command);
// The command as a shell would need it quoted, for the log: every argument that holds anything
// but letters, digits and -_./=:,+@% is put in single quotes.
std::string QuoteCommand(const std::vector<std::string>& args);

}  // namespace tolvane::platform
