#include "frame/console.h"

#include <cstdio>
#include <string>

#include "frame/cp866.h"
#include "frame/program_paths.h"
#include "frame/run_end.h"
#include "frame/settings.h"
#include "frame/strings.h"
#include "platform/output/glyphs.h"
#include "platform/sys/system_info.h"

namespace tolvane::frame {
namespace {

std::function<void(std::string_view)>& LogWriter() {
    static std::function<void(std::string_view)> writer;
    return writer;
}

bool atColumnOne = true;

constexpr const char* kYellow = "\x1b[1;33m";
constexpr const char* kRed = "\x1b[0;31m";
constexpr const char* kGrey = "\x1b[0;37m";
constexpr const char* kWhite = "\x1b[1;37m";
constexpr const char* kLightCyan = "\x1b[1;36m";
constexpr const char* kReset = "\x1b[0m";
constexpr std::string_view kMarker = " \xFE ";

// True when the text has a byte above 7F and is well-formed UTF-8 as a whole. Names from the
// file system (paths in status lines and prompts) are UTF-8 on POSIX; code page 866 text is
// almost never well-formed UTF-8, since its capitals, most small letters and the marker FE
// cannot stand where UTF-8 puts them.
bool IsUtf8Text(std::string_view text) {
    bool wide = false;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4, cp = c & 0x07;
        else
            return false;
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cont & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8.
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        wide = true;
        i += length;
    }
    return wide;
}

// Control bytes of a text (a file name with ESC sequences, a line of a filelist) never reach the
// terminal as they are: they are shown as their code page 437 glyphs, as the full-screen parts
// show them. Line ends and tabs stay.
std::string ShowControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
            out += platform::GlyphUtf8(c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += "\xEF\xBF\xBD";  // a C1 control in UTF-8 (U+009B is a CSI): U+FFFD
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Texts are code page 866 bytes, except names from the file system; the terminal speaks UTF-8.
void Put(std::string_view text) {
    if (text.empty()) return;
    std::string out = ShowControls(IsUtf8Text(text) ? std::string(text) : Cp866ToUtf8(text));
    fwrite(out.data(), 1, out.size(), stdout);
    atColumnOne = text.back() == '\n';
}

void Colour(const char* sequence) {
    if (ConsoleHasColour()) fputs(sequence, stdout);
}

}  // namespace

bool ConsoleHasColour() {
    static const bool colour = platform::IsTerminal(1);
    return colour;
}

void SetLogWriter(std::function<void(std::string_view)> writer) {
    LogWriter() = std::move(writer);
}

void WriteLog(std::string_view text) {
    if (LogWriter()) LogWriter()(text);
}

void ConsoleWrite(std::string_view text) {
    Put(text);
    fflush(stdout);
}

void ColouredWrite(ConsoleColour colour, std::string_view text) {
    switch (colour) {
        case ConsoleColour::kWhite:
            Colour(kWhite);
            break;
        case ConsoleColour::kGrey:
            Colour(kGrey);
            break;
        case ConsoleColour::kYellow:
            Colour(kYellow);
            break;
        case ConsoleColour::kRed:
            Colour(kRed);
            break;
        case ConsoleColour::kLightCyan:
            Colour(kLightCyan);
            break;
    }
    Put(text);
    Colour(kReset);
    fflush(stdout);
}

void FreshLine() {
    if (!atColumnOne) {
        if (ConsoleHasColour())
            fputs("\r\x1b[K", stdout);
        else
            fputs("\n", stdout);
        atColumnOne = true;
    }
}

void ClearConsole() {
    if (ConsoleHasColour()) {
        fputs("\x1b[H\x1b[2J", stdout);
        fflush(stdout);
    }
    atColumnOne = true;
}

void StatusLine(std::string_view label, std::string_view text) {
    std::string line(label);
    line += text;
    StatusLine(std::string_view(line));
}

void StatusLine(std::string_view text) {
    FreshLine();
    Colour(kYellow);
    Put(kMarker);
    Colour(kGrey);
    Put(text);
    Colour(kReset);
    Put("\n");
    fflush(stdout);
    WriteLog(text);
}

void ErrorSound() {
    if (Config().sound && ConsoleHasColour()) {
        fputs("\a", stdout);
        fflush(stdout);
    }
}

void ErrorLine(std::string_view text) {
    FreshLine();
    Colour(kRed);
    Put(kMarker);
    Colour(kYellow);
    Put("Error");
    Colour(kRed);
    Put(kMarker);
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

void ModeBanner(std::string_view title) {
    ClearConsole();
    ColouredWrite(ConsoleColour::kWhite, ProgramName() + "   R" + kRevision + "-Beta");
    ColouredWrite(ConsoleColour::kLightCyan, std::string("   ") + std::string(title));
    Put("\n");
    WriteLog(std::string("Mode: ") + std::string(title));
    ColouredWrite(ConsoleColour::kYellow, std::string(kMakerNotice) + "\n");
    StatusLine("System status");
    StatusLine("Running under " + platform::SystemName() + " " + platform::SystemRelease());
    uint64_t memory = platform::PhysicalMemoryBytes();
    if (memory > 0)
        StatusLine("Use " + WithThousands(static_cast<int64_t>(memory)) + " total memory bytes");
    Put("\n");
    StatusLine("Processing status");
}

}  // namespace tolvane::frame
