// Console messages of the batch modes and of the start and end of the interactive modes.
// Every message also goes to the program log (through the writer installed with SetLogWriter).
// Texts are code page 866 and reach the terminal as UTF-8; a text that is well-formed UTF-8 as a
// whole (a path from the file system) is shown as it stands.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvane::frame {

// Labels of status lines: eight characters each.
inline constexpr std::string_view kOpen = "Open  : ";
inline constexpr std::string_view kRead = "Read  : ";
inline constexpr std::string_view kClose = "Close : ";
inline constexpr std::string_view kMake = "Make  : ";
inline constexpr std::string_view kSort = "Sort  : ";
inline constexpr std::string_view kScan = "Scan  : ";
inline constexpr std::string_view kUpdate = "Update: ";
inline constexpr std::string_view kCreate = "Create: ";
inline constexpr std::string_view kUnpack = "Unpack: ";
inline constexpr std::string_view kPack = "Pack  : ";
inline constexpr std::string_view kLoad = "Load  : ";

// Where log lines go; the program log installs itself here at start-up.
void SetLogWriter(std::function<void(std::string_view)> writer);
void WriteLog(std::string_view text);

// " \xFE " in yellow, then label + text in grey, new line; logged.
void StatusLine(std::string_view label, std::string_view text);
void StatusLine(std::string_view text);
// Clears a pending progress line first; " \xFE Error \xFE text"; logged; error sound.
void ErrorLine(std::string_view text);
// ErrorLine, then ends the run with exit code 1.
[[noreturn]] void FatalError(std::string_view text);
// "Nothing to do" in white, error sound, new line; logged. The caller stops its work.
void NothingToDo();
// "Error: " + text, new line; ends the run with exit code 99 (not logged).
[[noreturn]] void SimpleFatal(std::string_view text);
// The white closing line of a mode ("Done.").
void DoneLine(std::string_view text);
// A progress line: "NN% complete" rewritten in place (carriage return, no new line).
void ProgressLine(std::string_view text);
// Starts a fresh line when the cursor is not in column 1.
void FreshLine();
// Plain text to the console (tracks the column for FreshLine).
void ConsoleWrite(std::string_view text);
// The error sound: the terminal bell when SOUND is on.
void ErrorSound();

// True when colours are written (standard output is a terminal).
bool ConsoleHasColour();

// The colours of the console texts (only written when standard output is a terminal).
enum class ConsoleColour { kWhite, kGrey, kYellow, kRed, kLightCyan };
// Text in a colour, then the colour is reset.
void ColouredWrite(ConsoleColour colour, std::string_view text);
// Clears the terminal (nothing when standard output is not a terminal).
void ClearConsole();

// The notice line under the program's name in banners and the usage text.
inline constexpr std::string_view kMakerNotice =
    "Free software for FidoNet node and point operators";

// The banner every mode starts with: the cleared console, the program's name, revision and the
// mode title (logged as "Mode: " + title), the notice, then the status lines "System status",
// "Running under <sysname> <release>", "Use <n> total memory bytes", an empty line and
// "Processing status".
void ModeBanner(std::string_view title);

}  // namespace tolvane::frame
