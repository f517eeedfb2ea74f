#include "frame/app/run_program.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "archives/archive_browser.h"
#include "archives/program_log.h"
#include "frame/app/modes.h"
#include "frame/app/toolkit_look.h"
#include "frame/command_line.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/internal_error.h"
#include "frame/program_paths.h"
#include "frame/run_end.h"
#include "frame/settings.h"
#include "frame/settings_file.h"
#include "platform/posix/signals/signals.h"
#include "platform/sys/system_info.h"
#include "ui/help_hook.h"

namespace tolvane::app {
namespace {

// An exception that no mode caught: reported like a runtime failure of its own code.
constexpr int kUnexpectedException = 217;

void Dispatch(const frame::CommandLine& line) {
    std::string fileName = line.fileName;
    if (frame::TakesFileName(line.mode) && !fileName.empty())
        fileName = ResolveFilelistArgument(fileName);
    switch (line.mode) {
        case frame::RunMode::kCommandMenu:
            RunCommandMenu();
            break;
        case frame::RunMode::kCompile:
            RunCompileMode(line.modeLetter, fileName);
            break;
        case frame::RunMode::kUpdate:
            RunUpdateMode(line.modeLetter, fileName);
            break;
        case frame::RunMode::kView:
            RunViewMode(line.modeLetter, line.selection, fileName);
            break;
        case frame::RunMode::kAnnounce:
            RunAnnounceMode(line.modeLetter, fileName);
            break;
        case frame::RunMode::kDatabase:
            RunDatabaseMode(line.modeLetter);
            break;
        case frame::RunMode::kReadyRequests:
            RunReadyRequestsMode(line.modeLetter);
            break;
        case frame::RunMode::kUsage:
            WriteUsage();
            break;
        case frame::RunMode::kVersion:
            frame::ConsoleWrite(frame::ProgramName() + "   R" + frame::kRevision +
                                "   BBS filelist processor\n");
            break;
    }
}

// The last-chance handler: a runtime failure's text on a fresh line, also logged.
void ReportRuntimeFailure(int code) {
    frame::FreshLine();
    std::string text = frame::LastChanceText(code);
    frame::ConsoleWrite(text);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        frame::WriteLog(std::string_view(text).substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

}  // namespace

int RunProgram(int argc, char** argv) {
    int code = 0;
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        // Start-up. The signal handlers come first, so that every later step can register what a
        // signal must undo. Then the program's own paths: the settings file, the help file and
        // the log are found through them. The settings come next (built-in defaults, then
        // TOLVANE.INI, whose errors end in the prompt, Esc there ending the run with exit code
        // 50); the toolkit and the log take their values from them. The log writes its start
        // lines and registers its exit line for every end of the run. Everything else belongs to
        // the mode: its banner, the terminal (whose layer registers its own restore), the
        // filelist database and the area recogniser.
        platform::InstallSignalHandlers();
        frame::InitProgramPaths(argc > 0 ? argv[0] : "tolvane");
        frame::LoadSettings(frame::Config());
        ConfigureToolkit(frame::Config());
        ui::StartHelpHook();  // the help file is looked for; without one the help command is off
        archives::InstallArchiveBrowser();  // the file dialog opens archives in the browser
        archives::LogStart log;
        log.logFileValue = frame::Config().logFile;
        log.eraseLogSizeKb = frame::Config().eraseLogSize;
        log.programDir = frame::ProgramDir();
        log.programName = frame::ProgramName();
        log.programPath = frame::ProgramPath();
        log.arguments = args;
        log.systemName = platform::SystemName();
        archives::OpenRunLog(log);
        // The command line picks the mode; a mode that returns has done its job.
        Dispatch(frame::ParseCommandLine(args));
    } catch (const frame::RunEnded& end) {
        code = end.code;
    } catch (const frame::InternalError& error) {
        code = error.code;
        ReportRuntimeFailure(code);
    } catch (const std::bad_alloc&) {
        code = 203;
        ReportRuntimeFailure(code);
    } catch (const std::exception&) {
        code = kUnexpectedException;
        ReportRuntimeFailure(code);
    }
    try {
        frame::RunEndHandlers(code);
    } catch (...) {
        // An end-of-run handler must not keep the run from ending with its code.
    }
    // Output that could not be written (a full disk, a closed descriptor) is a failed run, said
    // once on standard error.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output\n",
                     frame::LowerCase(frame::ProgramName()).c_str());
        if (code == 0) code = 1;
    }
    return frame::ProcessExitStatus(code);
}

}  // namespace tolvane::app
