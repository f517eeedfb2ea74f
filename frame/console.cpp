#include "frame/console.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "frame/run_end.h"
#include "frame/settings.h"

namespace tolvane::frame {
namespace {

std::function<void(std::string_view)>& LogWriter() {
    static std::function<void(std::string_view)> writer;
    return writer;
}

bool atColumnOne = true;

const char* kYellow = "\x1b[1;33m";
const char* kRed = "\x1b[0;31m";
const char* kGrey = "\x1b[0;37m";
const char* kWhite = "\x1b[1;37m";
const char* kReset = "\x1b[0m";

void Put(std::string_view text) {
    if (text.empty()) return;
    fwrite(text.data(), 1, text.size(), stdout);
    atColumnOne = text.back() == '\n';
}

void Colour(const char* sequence) {
    if (ConsoleHasColour()) fputs(sequence, stdout);
}

// The marker byte FE shown as the square it is in code page 866.
std::string Marker() { return ConsoleHasColour() || true ? std::string(" \xE2\x96\xA0 ") : " \xFE "; }

}  // namespace

bool ConsoleHasColour() {
    static const bool colour = isatty(STDOUT_FILENO) == 1;
    return colour;
}

void SetLogWriter(std::function<void(std::string_view)> writer) { LogWriter() = std::move(writer); }

void WriteLog(std::string_view text) {
    if (LogWriter()) LogWriter()(text);
}

void ConsoleWrite(std::string_view text) {
    Put(text);
    fflush(stdout);
}

void FreshLine() {
    if (!atColumnOne) {
        if (ConsoleHasColour()) fputs("\r\x1b[K", stdout);
        else fputs("\n", stdout);
        atColumnOne = true;
    }
}

void StatusLine(std::string_view label, std::string_view text) {
    std::string line(label);
    line += text;
    StatusLine(std::string_view(line));
}

void StatusLine(std::string_view text) {
    FreshLine();
    Colour(kYellow);
    Put(Marker());
    Colour(kGrey);
    Put(text);
    Colour(kReset);
    Put("\n");
    fflush(stdout);
    WriteLog(text);
}

void ErrorSound() {
    if (Config().sound && isatty(STDOUT_FILENO)) {
        fputs("\a", stdout);
        fflush(stdout);
    }
}

void ErrorLine(std::string_view text) {
    FreshLine();
    Colour(kRed);
    Put(" \xE2\x96\xA0 ");
    Colour(kYellow);
    Put("Error");
    Colour(kRed);
    Put(" \xE2\x96\xA0 ");
    Colour(kWhite);
    Put(text);
    Colour(kReset);
    Put("\n");
    fflush(stdout);
    WriteLog(text);
    ErrorSound();
}

void FatalError(std::string_view text) {
    ErrorLine(text);
    EndRun(1);
}

void NothingToDo() {
    FreshLine();
    Colour(kWhite);
    Put("Nothing to do");
    Colour(kReset);
    ErrorSound();
    Put("\n");
    fflush(stdout);
    WriteLog("Nothing to do");
}

void SimpleFatal(std::string_view text) {
    FreshLine();
    Put("Error: ");
    Put(text);
    Put("\n");
    fflush(stdout);
    EndRun(99);
}

void DoneLine(std::string_view text) {
    FreshLine();
    Colour(kWhite);
    Put(text);
    Colour(kReset);
    Put("\n");
    fflush(stdout);
}

void ProgressLine(std::string_view text) {
    if (!ConsoleHasColour()) return;  // progress is for people at a terminal only
    fputs("\r", stdout);
    Put(text);
    fputs("\x1b[K", stdout);
    atColumnOne = false;
    fflush(stdout);
}

}  // namespace tolvane::frame
