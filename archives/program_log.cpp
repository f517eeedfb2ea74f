/*
 * Appends dated lines to a log file and ends a run with an exit line, written either normally or
 * from a signal handler. OpenRunLog ties it together: it opens the shared log, sends console log
 * text to its Write, registers Close for the end of the run, then prepares the globals the handler
 * reads. The handler cannot use the log object, so it builds its line from those globals.
 * gSignalFd links both ways out: whichever resets it to -1 first keeps the other from adding a
 * second exit line.
 */
#include "archives/program_log.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/paths.h"
#include "frame/run_end.h"
#include "frame/strings.h"
#include "platform/posix/signals/signals.h"

namespace tolvane::archives {
namespace {

// What the signal handler needs, prepared while the log is opened.
volatile sig_atomic_t gSignalFd = -1;
long gUtcOffset = 0;      // seconds east of UTC at the log's opening
char gExitText[64] = {};  // "Exit to Linux #"
size_t gExitTextLength = 0;

// A log that closes stops being the signal handler's target before its descriptor is reused.
void ForgetForSignals(int fd) {
    if (fd >= 0 && gSignalFd == fd) gSignalFd = -1;
}

}  // namespace

std::string LogLine(std::string_view text, const platform::LocalNow& now) {
    std::string line = frame::LeadingZero(now.day) + "/" + frame::LeadingZero(now.month) + " " +
                       frame::LeadingZero(now.hour) + ":" + frame::LeadingZero(now.minute) +
                       " \xFE ";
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
    if (!file_.OpenAppend(path_, &created)) return false;
    if (created) Write("Created LOG file for program " + frame::UpperCase(start.programName));
    // The "Created" line may itself have failed, in which case Write closed the file, so the state
    // is asked for again here.
    return file_.IsOpen();
}

bool ProgramLog::Open(const LogStart& start) {
    ForgetForSignals(file_.Descriptor());
    file_.Close();
    systemName_ = start.systemName;
    path_ = LogFileName(start.logFileValue, start.programDir, start.programName);
    if (path_.empty()) return false;
    // The program directory is created when the program first writes into it.
    if (frame::DirectoryPart(path_) == frame::FullPath(start.programDir) + "/" ||
        frame::DirectoryPart(path_) == frame::FullPath(start.programDir)) {
        // An error here is ignored because the open that follows fails too and leaves logging off.
        std::error_code ec;
        std::filesystem::create_directories(start.programDir, ec);
    }
    if (!OpenForAppend(start)) return false;
    if (start.eraseLogSizeKb > 0) {
        int64_t size = -1;
        file_.Size(size);
        // Whole kilobytes are compared: with a limit of 100, a log of 103423 bytes is kept and one
        // of 103424 starts over. The sign test comes first because -1 cast to unsigned would
        // exceed every limit.
        if (size >= 0 && static_cast<uint64_t>(size) / 1024 > start.eraseLogSizeKb) {
            file_.Close();
            platform::RemoveFile(path_);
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
    if (!file_.Write(LogLine(text, platform::Now()))) {
        ForgetForSignals(file_.Descriptor());
        file_.Close();
    }
}

void ProgramLog::Close(int exitCode) {
    if (!file_.IsOpen()) return;
    ForgetForSignals(file_.Descriptor());  // the exit line is written once, here
    Write("Exit to " + systemName_ + " #" + std::to_string(exitCode));
    file_.Close();
}

ProgramLog& RunLog() {
    static ProgramLog log;
    return log;
}

namespace {

// Writes exactly two digits and no NUL, so 7 gives "07"; n must not be negative.
void PutTwo(char* at, long n) {
    at[0] = static_cast<char>('0' + n / 10 % 10);
    at[1] = static_cast<char>('0' + n % 10);
}

void InstallSignalExitLines() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    platform::AddSignalStep([](int sig) {
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) WriteSignalExitLine(128 + sig);
    });
}

}  // namespace

void WriteSignalExitLine(int code) {
    int fd = gSignalFd;
    if (fd < 0) return;
    gSignalFd = -1;  // once
    // "DD/MM hh:mm <FE> Exit to <system> #<code>" CR LF, the date from days since 1970.
    long local = static_cast<long>(time(nullptr)) + gUtcOffset;
    long days = local / 86400, secs = local % 86400;
    // Division truncates toward zero, so a time before 1970 needs a borrow: -3600 becomes day -1
    // at 82800 seconds, 23:00.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from a day count (proleptic Gregorian calendar).
    long z = days + 719468;
    // An era is 400 years, 146097 days. Years are counted from 1 March, which puts the leap day
    // last and keeps the month lengths regular.
    long era = (z >= 0 ? z : z - 146096) / 146097;
    long doe = z - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and five of them take 153 days. For 1 January 1970, doy is
    // 306, so mp is 10, day 1 and month 1.
    long mp = (5 * doy + 2) / 153;
    long day = doy - (153 * mp + 2) / 5 + 1;
    long month = mp < 10 ? mp + 3 : mp - 9;
    char line[128];
    PutTwo(line, day);
    line[2] = '/';
    PutTwo(line + 3, month);
    line[5] = ' ';
    PutTwo(line + 6, secs / 3600);
    line[8] = ':';
    PutTwo(line + 9, secs % 3600 / 60);
    line[11] = ' ';
    line[12] = '\xFE';
    line[13] = ' ';
    size_t n = 14;
    std::memcpy(line + n, gExitText, gExitTextLength);
    n += gExitTextLength;
    char digits[12];
    size_t d = 0;
    unsigned value = code < 0 ? 0u : static_cast<unsigned>(code);
    // Digits come out lowest first and are copied back reversed: 130 is stored as 0, 3, 1. Testing
    // at the end lets code 0 still print "0".
    do {
        digits[d++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value && d < sizeof digits);
    while (d) line[n++] = digits[--d];
    line[n++] = '\r';
    line[n++] = '\n';
    platform::WriteFromSignal(fd, line, n);
}

bool OpenRunLog(const LogStart& start) {
    if (!RunLog().Open(start)) return false;
    frame::SetLogWriter([](std::string_view text) { RunLog().Write(text); });
    frame::AtRunEnd([](int code) {
        // Console text is cut off before the exit line goes out.
        frame::SetLogWriter(nullptr);
        RunLog().Close(code);
    });
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    gUtcOffset = local.tm_gmtoff;
    // The cut to 40 characters keeps the text within 8 + 40 + 2 = 50 bytes, which fits gExitText
    // and the handler's line buffer.
    std::string exitText = "Exit to " + start.systemName.substr(0, 40) + " #";
    gExitTextLength = exitText.size();
    std::memcpy(gExitText, exitText.data(), gExitTextLength);
    // Set only after the offset and text are ready, since a descriptor of 0 or more tells the
    // handler it may use them.
    gSignalFd = RunLog().Descriptor();
    InstallSignalExitLines();
    return true;
}

}  // namespace tolvane::archives
