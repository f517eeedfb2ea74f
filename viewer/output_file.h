// The text files the viewer writes for the user (saved selections, exported area names). A new
// file, or one that replaces an old one, is written to a temporary beside it and renamed over it
// when complete; an appended file is cut back to its old length when a write fails. So a failed
// write never leaves half a file behind. Lines end with CR LF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/sys/file.h"

namespace tolvane::viewer {

class OutputFile {
  public:
    enum class Open { kDone, kCreateFailed, kAppendFailed };

    // A name that exists but is no regular file (a directory, a device) is refused: it is never
    // replaced or written.
    Open Start(const std::filesystem::path& path, bool append);
    // Appends a line and its line end. False once a write has failed.
    bool Line(std::string_view text);
    // Writes what is buffered and completes the file; false when that failed (the target is
    // then as it was before Start).
    bool Finish();
    // Gives up: the target stays as it was before Start.
    void Discard();

    // The first failure (success while there is none).
    const platform::FileStatus& Status() const { return status_; }

  private:
    bool Flush();

    platform::AtomicFile replacement_;
    platform::File appended_;
    bool append_ = false;
    int64_t oldSize_ = 0;
    std::string buffer_;
    platform::FileStatus status_;
};

}  // namespace tolvane::viewer
