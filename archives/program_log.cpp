#include "archives/program_log.h"

#include <sys/stat.h>

#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/paths.h"
#include "frame/run_end.h"
#include "frame/strings.h"

namespace tolvane::archives {

std::string LogLine(std::string_view text, const platform::LocalNow& now) {
    std::string line = frame::LeadingZero(now.day) + "/" + frame::LeadingZero(now.month) + " " +
                       frame::LeadingZero(now.hour) + ":" + frame::LeadingZero(now.minute) + " \xFE ";
    for (char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
    line += "\r\n";
    return line;
}

std::string LogFileName(const std::string& value, const std::string& programDir,
                        const std::string& programName) {
    std::string name(frame::Trim(value));
    if (name.empty()) return {};
    if (frame::UpperCase(name) == "&EXECUTE") name = frame::JoinPath(programDir, programName);
    name = frame::FullPath(name);
    return frame::ChangeExtension(name, frame::ExtensionInCaseOf(name, ".LOG"));
}

bool ProgramLog::OpenForAppend(const LogStart& start) {
    bool created = false;
    if (!file_.Append(path_, &created)) return false;
    if (created) Write("Created LOG file for program " + frame::UpperCase(start.programName));
    return file_.IsOpen();
}

bool ProgramLog::Open(const LogStart& start) {
    file_.Close();
    systemName_ = start.systemName;
    path_ = LogFileName(start.logFileValue, start.programDir, start.programName);
    if (path_.empty()) return false;
    // The program directory is created when the program first writes into it.
    if (frame::DirectoryPart(path_) == frame::FullPath(start.programDir) + "/" ||
        frame::DirectoryPart(path_) == frame::FullPath(start.programDir)) {
        std::error_code ec;
        std::filesystem::create_directories(start.programDir, ec);
    }
    if (!OpenForAppend(start)) return false;
    if (start.eraseLogSizeKb > 0) {
        int64_t size = file_.Size();
        if (size >= 0 && static_cast<uint64_t>(size) / 1024 > start.eraseLogSizeKb) {
            file_.Close();
            frame::DeleteFile(path_);
            if (!OpenForAppend(start)) return false;
        }
    }
    Write("");
    std::string execute = "Execute: " + start.programPath;
    for (const auto& a : start.arguments) execute += " " + a;
    Write(execute);
    return file_.IsOpen();
}

void ProgramLog::Write(std::string_view text) {
    if (!file_.IsOpen()) return;
    if (!file_.Write(LogLine(text, platform::Now()))) file_.Close();
}

void ProgramLog::Close(int exitCode) {
    if (!file_.IsOpen()) return;
    Write("Exit to " + systemName_ + " #" + std::to_string(exitCode));
    file_.Close();
}

ProgramLog& RunLog() {
    static ProgramLog log;
    return log;
}

bool OpenRunLog(const LogStart& start) {
    if (!RunLog().Open(start)) return false;
    frame::SetLogWriter([](std::string_view text) { RunLog().Write(text); });
    frame::AtRunEnd([](int code) {
        frame::SetLogWriter(nullptr);
        RunLog().Close(code);
    });
    return true;
}

}  // namespace tolvane::archives
