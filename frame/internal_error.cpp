/*
 * Turns a runtime failure code into console text and an exit status; LastChanceText wraps the
 * specific wording of InternalErrorText in the general lines.
 */
#include "frame/internal_error.h"

namespace tolvane::frame {

std::string_view InternalErrorText(int code) {
    switch (code) {
        case 10000:
            return "Not enought memory";
        case 10001:
            return "Not create temp file";
        case 10002:
            return "Error write to temp file";
        case 10003:
            return "Disk not ready";
        case 10004:
            return "Error initialized";
        default:
            return {};
    }
}

std::string LastChanceText(int code) {
    // Returns before the general lines, so this text carries neither a code number nor the request
    // to report.
    if (code == 203) return "Sorry, not enough memory. Program terminated !\n";
    std::string text;
    if (code >= 10000) {
        std::string_view own = InternalErrorText(code);
        // A code such as 10005 has no text of its own and starts with the general line.
        if (!own.empty()) text += std::string(own) + "\n";
    }
    text += "Internal error #" + std::to_string(code) + ". Program terminated !\n";
    if (code != 10000)
        text +=
            "Please report this error, with what you did before it, to the developers of this "
            "program.\n";
    return text;
}

int ProcessExitStatus(int code) {
    // 10000 is 0x2710, so the status becomes 0x10, which is 16.
    return code & 0xFF;
}

}  // namespace tolvane::frame
