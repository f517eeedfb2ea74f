// Checked file operations: each reports success or failure and keeps the error (errno) to be
// read; none ends the run. The caller chooses the message ("can't create file index", "Read
// error", ...).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::frame {

// A directory search finds the name (files and directories alike).
bool FileExists(const std::filesystem::path& path);
// The packed DOS date/time (local time) and size of a file.
bool FileTimeAndSize(const std::filesystem::path& path, uint32_t& dosTime, int64_t& size);
// Deletes a file; a missing file counts as failure.
bool DeleteFile(const std::filesystem::path& path, int* error = nullptr);

// The entry of `dir` whose name equals `name` without regard to case (an exact match wins);
// empty when there is none. Used for the files the program expects (TOLVANE.INI and the like).
std::filesystem::path LookUpNoCase(const std::filesystem::path& dir, std::string_view name);

// Replaces a file's content: written to a temporary file in the same directory, flushed, then
// renamed over the old one, so the old file is never lost before the new one is complete.
bool ReplaceFile(const std::filesystem::path& path, std::string_view content, int* error = nullptr);

// A binary data file with checked block transfers.
class DataFile {
  public:
    enum class Mode { kRead, kReadWrite };

    DataFile() = default;
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Opens an existing file. A directory or other non-regular file is refused.
    bool Open(const std::filesystem::path& path, Mode mode);
    // Deletes an existing file first, then creates the file anew (never following a symbolic
    // link planted in its place).
    bool Create(const std::filesystem::path& path);
    // Opens for appending, creating the file when it does not exist; `created` tells which.
    bool Append(const std::filesystem::path& path, bool* created = nullptr);
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Success only when all `size` bytes were transferred.
    bool Read(void* data, size_t size);
    bool Write(const void* data, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    bool Seek(int64_t offset);
    int64_t Size();
    int64_t Position();
    bool Sync();

    int Error() const { return error_; }
    // The open descriptor (-1 when closed), for writers that must work from a signal handler.
    int Descriptor() const { return fd_; }

  private:
    bool Fail();

    int fd_ = -1;
    int error_ = 0;
};

}  // namespace tolvane::frame
