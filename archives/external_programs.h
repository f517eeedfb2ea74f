// External programs: unpackers, the command shell and the user shell. Programs are started with
// an argument vector, never through a shell (archive and member names come from outside); only
// the user's own USERDOSSHELL command line runs as $SHELL -c. Every run is logged ("Exec  : "
// with the command quoted as a shell would need it, "Return code: "), the user's screen is given
// back to the terminal for the time it runs, and keys typed meanwhile are thrown away.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archives/archive_reader.h"
#include "frame/settings.h"

namespace tolvane::archives {

// Runs `argv` (argv[0] the program, a full path or a name looked up on PATH) and returns its
// exit code; -1 when it could not be started.
int RunExternalProgram(const std::vector<std::string>& argv);

// The command shell: "Type EXIT for return to viewer BBS filelist..." on the user's screen, then
// the command interpreter ($SHELL, else /bin/sh) interactively; back in the directory it left.
void RunCommandShell();
// The user shell: the USERDOSSHELL command through $SHELL -c.
void RunUserShell();
// True once a shell ran in this run (the viewer prints "Processing status" again).
bool ShellWasRun();

// The unpacker setting of an archive type.
const frame::CommandSetting& UnpackerSetting(ArchiveType type);
// The argument vector of an unpacker run: the program's full path, its parameters split at
// blanks, the archive, the member's stored name.
std::vector<std::string> UnpackerCommand(const std::string& programPath,
                                         std::string_view parameters, const std::string& archive,
                                         const std::string& member);

// The name the unpacker writes into the current directory for a member (its last component);
// empty for a member that must not be handed to a program (a name that would read as an option,
// or that names no file of its own).
std::string ExtractedName(const FoundMember& member);

// Extracts the chosen member into the current directory: a file there of the same name (case
// ignored) with the member's size and date is taken as it is; one that differs is replaced only
// after the overwrite question ("No" takes the file on disk, Esc gives nothing). The extracted
// (or reused) file's full path, which joins the unpacked-files list; empty when nothing was
// extracted.
std::string ExtractChosenFile(const std::string& archive, ArchiveType type,
                              const FoundMember& member);

// " File already exists. Overwrite ? ": 'Y', 'N' or 0x1B (Esc).
char AskOverwrite(const std::string& name, uint64_t archiveSize, uint32_t archiveTime,
                  uint64_t diskSize, uint32_t diskTime);

// The unpacked-files window (Del removes an entry: that file is kept at the end of the run).
void ShowUnpackedFilesWindow();

// "YYYY-MM-DD HH:MM:SS" of a DOS date/time.
std::string DosDateTimeText(uint32_t dosTime);

inline constexpr uint32_t kOverwriteHelp = 0x5201;
inline constexpr uint32_t kUnpackedFilesHelp = 0x5202;

}  // namespace tolvane::archives
