// The program's one owner of signal handlers.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT (and, outside AddressSanitizer builds, the crash signals)
// end the run through one handler: it runs the registered steps, newest first (the terminal is
// put back, a console prompt's modes restored, then the log's exit line is written), removes the
// registered files (busy flags), and then lets the signal take its default course, so the exit
// status still tells which signal it was. A signal that was ignored when the program started
// (nohup, a shell's trap) stays ignored.
//
//   const int step = AddSignalStep([](int sig) { /* async-signal-safe work only */ });
//   ...
//   RemoveSignalStep(step);
//
//   RemoveFileOnSignal flag(busyPath);   // the flag goes with the run, however it ends
//
//   { ExternalProgramSignals guard; RunProgram(...); }  // Ctrl-C is the child's, not ours
#pragma once

#include <cstddef>
#include <filesystem>

namespace tolvane::platform {

// A step of the signal handler; it must be async-signal-safe (no allocation, no locks, no
// stdio). `sig` is the signal that ends the run.
using SignalStep = void (*)(int sig);

// The signals that end the run through the handler (SIGINT, SIGTERM, SIGHUP, SIGQUIT), and the
// crash signals (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL) unless AddressSanitizer owns them.
bool IsTerminatingSignal(int sig);
bool IsCrashSignal(int sig);

// Installs the handler (also done by the first AddSignalStep) and ignores SIGXFSZ, so that a
// write beyond a file size limit fails with "File too large" and is reported and cleaned up
// like any write error instead of killing the run. Called once at start-up.
void InstallSignalHandlers();

// Registers a step (installing the handler the first time); a handle for RemoveSignalStep, or
// -1 when the table of steps is full.
int AddSignalStep(SignalStep step);
void RemoveSignalStep(int handle);

// A file removed when a signal ends the run (busy flags, lock files), for as long as the object
// lives. The path must fit in PATH_MAX bytes; at most 16 are registered at once (further ones
// are not removed on a signal, as before).
class RemoveFileOnSignal {
  public:
    explicit RemoveFileOnSignal(const std::filesystem::path& path);
    ~RemoveFileOnSignal();
    // The file is no longer ours (removed already): a signal leaves that name alone.
    void Forget();
    RemoveFileOnSignal(const RemoveFileOnSignal&) = delete;
    RemoveFileOnSignal& operator=(const RemoveFileOnSignal&) = delete;

  private:
    int slot_ = -1;
};

// While alive, the program ignores SIGINT and SIGQUIT as system(3) does: a Ctrl-C or Ctrl-\ at
// the terminal goes to the external program that runs, and ends it, not the program. Programs
// started meanwhile get the default actions back (see RestoreChildSignals).
class ExternalProgramSignals {
  public:
    ExternalProgramSignals();
    ~ExternalProgramSignals();
    ExternalProgramSignals(const ExternalProgramSignals&) = delete;
    ExternalProgramSignals& operator=(const ExternalProgramSignals&) = delete;
};

// While alive, a SIGBUS at an address in [data, data + size), a page-aligned mapping of a file
// (a file cut short under the program while it is mapped), does not end the run: from then on
// the whole range reads as zeroes, and Hit() tells so, for the reader to stop trusting what it
// read. At most 8 ranges at once; Guarding() is false for one that found no room.
class MappedRangeGuard {
  public:
    MappedRangeGuard(const void* data, size_t size);
    ~MappedRangeGuard();
    MappedRangeGuard(const MappedRangeGuard&) = delete;
    MappedRangeGuard& operator=(const MappedRangeGuard&) = delete;

    bool Guarding() const { return slot_ >= 0; }
    bool Hit() const;

  private:
    int slot_ = -1;
};

// Removes a file (a NUL-terminated name) from a signal handler; errors are ignored.
void RemoveFileFromSignal(const char* path);

// Writes all bytes to a descriptor from a signal handler (async-signal-safe); false on failure.
bool WriteFromSignal(int fd, const void* data, size_t size);

// In a child between fork and exec: every signal the program handles or ignores for its own
// sake gets its default action back and the signal mask is emptied. Async-signal-safe.
void RestoreChildSignals();

}  // namespace tolvane::platform
