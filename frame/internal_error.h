// Runtime failures that end the run through the last-chance handler of the entry point.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::frame {

// An internal error with its code (10000-10004 have texts of their own). Thrown by the code that
// meets the failure; caught only by the entry point.
struct InternalError {
    int code;
};

inline constexpr int kNotEnoughMemory = 10000;
inline constexpr int kCannotCreateTempFile = 10001;
inline constexpr int kTempFileWriteError = 10002;
inline constexpr int kDiskNotReady = 10003;
inline constexpr int kInitialisationError = 10004;

[[noreturn]] inline void ThrowInternalError(int code) {
    throw InternalError{code};
}

// The text of an internal error code from 10000 up; empty for other codes.
std::string_view InternalErrorText(int code);

// The console lines of the last-chance handler for a runtime code (without the fresh line):
// 203 "Sorry, not enough memory. Program terminated !"; codes from 10000 up their text, then
// "Internal error #<code>. Program terminated !" and, except for 10000, a line asking to report
// the error; other codes the "Internal error #" line and the request.
std::string LastChanceText(int code);

// The process exit status for a run's code: the low byte, as the system keeps it.
int ProcessExitStatus(int code);

}  // namespace tolvane::frame
