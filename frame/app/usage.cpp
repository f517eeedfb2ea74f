/*
 * Prints the usage screen from a fixed table, between a banner and a closing line, and notes it in
 * the log.
 */
#include <string>

#include "frame/app/modes.h"
#include "frame/console.h"
#include "frame/program_paths.h"

namespace tolvane::app {

using frame::ColouredWrite;
using frame::ConsoleColour;

void WriteUsage() {
    struct Option {
        const char* column;
        const char* description;
    };
    // Each column text is padded to 20 characters, so the descriptions line up; a new row must
    // keep that width.
    static constexpr Option kOptions[] = {
        {" -C [FileName]      ", "  -- create new index file"},
        {" -U [FileName]      ", "  -- update index file"},
        {" -F                 ", "  -- view ready files request"},
        {" -V[+-*] [FileName] ", "  -- view BBS filelist"},
        {" FileName           ", "  -- view [FileName] BBS filelist"},
        {"                    ", "  -- enhanced menu"},
        {" -?                 ", "  -- show this help"},
    };
    const std::string& name = frame::ProgramName();
    frame::ClearConsole();
    ColouredWrite(ConsoleColour::kWhite, name + "   R");
    ColouredWrite(ConsoleColour::kLightCyan, frame::kRevision);
    ColouredWrite(ConsoleColour::kWhite, "   BBS filelist processor\n");
    ColouredWrite(ConsoleColour::kYellow, std::string(frame::kMakerNotice) + "\n");
    frame::ConsoleWrite("Using:\n");
    // Every row starts with the program name, so the row with the blank column shows the call
    // without arguments.
    for (const Option& o : kOptions) {
        frame::ConsoleWrite("  ");
        ColouredWrite(ConsoleColour::kWhite, name);
        ColouredWrite(ConsoleColour::kGrey, o.column);
        ColouredWrite(ConsoleColour::kGrey, std::string(o.description) + "\n");
    }
    // The last row has already ended its line, so this leaves an empty one before the closing
    // text.
    frame::ConsoleWrite("\n");
    frame::DoneLine("Done.");
    frame::ConsoleWrite("\n");
    frame::WriteLog("Mode: Write help");
}

}  // namespace tolvane::app
