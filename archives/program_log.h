// The program log: a text file to which the run appends one-line notes, switched on by LOGFILE
// and shortened by ERASELOGSIZE.
//
// Line format (CR LF ends every line; date and time of the moment of writing):
//   DD/MM hh:mm <FE> text
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/clock.h"
#include "platform/sys/file.h"

namespace tolvane::archives {

// One log line with its line end. CR and LF inside the text become blanks.
std::string LogLine(std::string_view text, const platform::LocalNow& now);

// The log's file name from the LOGFILE value: empty for an empty value; "&EXECUTE" (any case)
// is the program directory + the program's name; the name is made a full path (relative to the
// current directory) and its extension becomes ".LOG" (".log" when the name has lower-case
// letters, as other derived names).
std::string LogFileName(const std::string& value, const std::string& programDir,
                        const std::string& programName);

struct LogStart {
    std::string logFileValue;            // LOGFILE
    unsigned eraseLogSizeKb = 0;         // ERASELOGSIZE; 0 = no limit
    std::string programDir;              // with trailing '/'
    std::string programName;             // "TOLVANE"
    std::string programPath;             // the program's full path
    std::vector<std::string> arguments;  // the command-line arguments after the program name
    std::string systemName;              // "Linux", for the exit line
};

class ProgramLog {
  public:
    // Opens or creates the log, applies the size limit and writes the start lines (an empty
    // line, then "Execute: " + path + each argument after a blank). False when logging stays off
    // (empty LOGFILE, or the file cannot be opened or created; no message).
    bool Open(const LogStart& start);
    // Appends a line; a failed write closes the log and turns logging off.
    void Write(std::string_view text);
    // "Exit to <system> #<code>", then closes.
    void Close(int exitCode);
    bool IsOn() const { return file_.IsOpen(); }
    const std::string& Path() const { return path_; }
    int Descriptor() const { return file_.Descriptor(); }

  private:
    bool OpenForAppend(const LogStart& start);

    platform::File file_;
    std::string path_;
    std::string systemName_;
};

// The log of the run: opens it, installs it as the console's log writer, registers the exit
// line to run at every end of the run, and makes SIGINT, SIGTERM and SIGHUP (unless ignored)
// write "Exit to <system> #<128 + signal>" before the signal ends the process.
bool OpenRunLog(const LogStart& start);
ProgramLog& RunLog();

// The exit line written from a signal handler: async-signal-safe (no allocation, no locks; the
// local time from the UTC offset taken when the log was opened). Nothing when no run log is open.
void WriteSignalExitLine(int code);

}  // namespace tolvane::archives
