// The last MSGID serial of the announce maker, kept between runs in the program directory
// (TOLVANE.MID: the serial in decimal and CR LF), so that a run starts above every serial an
// earlier run handed out, without waiting for the clock. The file is replaced atomically, and a
// run holds an advisory lock on ".TOLVANE.MID.lock" from reading it to saving it, so two runs at
// once never hand out the same serials.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/sys/file.h"

namespace tolvane::fidonet {

inline constexpr std::string_view kMsgIdFileName = "TOLVANE.MID";

class MsgIdStore {
  public:
    // Locks (waiting up to `wait` for another run) and reads the last serial; a missing or
    // unreadable number counts as 0. False, with Error(), when the lock cannot be had.
    bool Open(const std::filesystem::path& file,
              std::chrono::milliseconds wait = std::chrono::seconds(30));
    int64_t Last() const { return last_; }
    // Writes the new last serial (atomically); the lock stays until the object dies.
    bool Save(int64_t last);
    const std::string& Error() const { return error_; }

  private:
    std::filesystem::path file_;
    platform::File lock_;
    int64_t last_ = 0;
    std::string error_;
};

// Digits of a stored serial; 0 for anything else. Pure, for the fuzz target.
int64_t ParseStoredSerial(std::string_view text);

}  // namespace tolvane::fidonet
