/*
 * Turns the argument list into a mode, its letter, a selection and a file name. Exact long options
 * are tried first, then the short switches, and what matches neither becomes a filelist to view.
 * Arguments after the second are ignored.
 */
#include "frame/command_line.h"

#include "frame/cp866.h"

namespace tolvane::frame {
namespace {

bool IsSwitchMark(char c) {
    return c == '-' || c == '/' || c == '\\';
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    // The defaults of CommandLine already mean the command menu.
    if (args.empty()) return line;
    const std::string& first = args[0];
    const std::string second = args.size() > 1 ? args[1] : std::string();
    // The comparison is exact: "--Help" fails it, is too long for a switch, and ends up as a file
    // name.
    if (first == "--help") {
        line.mode = RunMode::kUsage;
        return line;
    }
    if (first == "--version") {
        line.mode = RunMode::kVersion;
        return line;
    }
    bool isSwitch = false;
    // The length limit keeps most paths out: "/tmp" is a file name, but "/c" is a switch.
    if (first.size() >= 2 && first.size() <= 3 && IsSwitchMark(first[0])) {
        char letter = first[1];
        char upper = static_cast<char>(UpCase(static_cast<unsigned char>(letter)));
        if (first.size() == 3) {
            if (upper == 'V') {
                isSwitch = true;
                line.mode = RunMode::kView;
                char third = first[2];
                if (third == '+' || third == '-' || third == '*') line.selection = third;
            }
        } else {
            // Assumed until the default case withdraws it; "-x" then falls through to the file
            // name path below.
            isSwitch = true;
            switch (upper) {
                case 'C':
                    line.mode = RunMode::kCompile;
                    break;
                case 'U':
                    line.mode = RunMode::kUpdate;
                    break;
                case 'V':
                    line.mode = RunMode::kView;
                    break;
                case 'A':
                    line.mode = RunMode::kAnnounce;
                    break;
                case 'B':
                    line.mode = RunMode::kDatabase;
                    break;
                case 'F':
                    line.mode = RunMode::kReadyRequests;
                    break;
                case '?':
                case 'H':
                    line.mode = RunMode::kUsage;
                    break;
                default:
                    isSwitch = false;
                    break;
            }
        }
        if (isSwitch) {
            line.modeLetter = letter;
            // Stored for every switch, even one that takes no name; TakesFileName decides whether
            // Dispatch resolves it.
            line.fileName = second;
            return line;
        }
    }
    line.mode = RunMode::kView;
    line.modeLetter = 'V';
    line.fileName = first;
    return line;
}

bool TakesFileName(RunMode mode) {
    return mode == RunMode::kCompile || mode == RunMode::kUpdate || mode == RunMode::kView ||
           mode == RunMode::kAnnounce;
}

}  // namespace tolvane::frame
