// The run modes of tolvane. One entry function per mode, each in its own file
// (frame/app/mode_<name>.cpp), so that each mode's body is replaced without touching the others.
//
// Contract of every entry function: it runs the whole job. Returning normally ends the run with
// exit code 0 (after the mode's own closing line); any other end goes through frame::EndRun or
// the fatal paths of frame/console.h (exit codes 1, 50, 99).
//
// Mode letters are the switch letter as typed: upper case for batch use, lower case for
// interactive use (the compiler asks before overwriting, the updater asks whether to reset the
// new-file flags). `fileName` is the filelist argument after ResolveFilelistArgument; it is empty
// when none was given.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::app {

// -C / -c: compile the filelist into an index.
void RunCompileMode(char modeLetter, const std::string& fileName);
// -U / -u: update the index from the filelist.
void RunUpdateMode(char modeLetter, const std::string& fileName);
// -A / -a: make announces of the new files.
void RunAnnounceMode(char modeLetter, const std::string& fileName);
// -V, -V+, -V-, -V*, or a bare file name: view the filelist. `selection` is 0, '+', '-' or '*'
// (select, unselect or invert every file of the index while it is loaded).
void RunViewMode(char modeLetter, char selection, const std::string& fileName);
// -F: the ready file requests.
void RunReadyRequestsMode(char modeLetter);
// -B: pick a filelist in the filelist database window, then view it.
void RunDatabaseMode(char modeLetter);
// No arguments: the small command menu (it hands over to view, database or ready requests).
void RunCommandMenu();

// The filelist argument before the switch is looked at: an archive name opens the archive
// directory so that the user picks the filelist inside it, a name with '*' or '?' opens the file
// selection dialog. Returns the name to hand to the mode (unchanged until those screens exist).
std::string ResolveFilelistArgument(const std::string& argument);

// The usage text (-?, -H, --help, Esc in the command menu); "Mode: Write help" in the log.
void WriteUsage();

// A console question of the batch modes ("... (Y/N) ? "): Y or N in either case, Esc counts as
// N; the answer is echoed. Without a terminal the answer is the first such byte of standard
// input, and its end answers N. True for Y.
bool AskConsoleYesNo(std::string_view question);

}  // namespace tolvane::app
