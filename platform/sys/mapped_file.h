// A regular file's bytes mapped read-only: the page cache's own pages, with no copy and no fresh
// memory, for a large file read again and again in random order (the old index of an update).
// A file cut short by someone else while it is mapped does not end the run: from then on the
// mapping reads as zeroes and CutShort() is true, for the reader to give up what it read.
//
//   platform::MappedFile file;
//   if (file.Map(path, bytes)) { use(file.Data()); if (file.CutShort()) fail(); }
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace tolvane::platform {

class MappedRangeGuard;

class MappedFile {
  public:
    MappedFile();
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the first `bytes` of the regular file at `path` (never through a symbolic link).
    // False when it is not a regular file of at least that many bytes or cannot be mapped (or
    // guarded): the caller reads it instead.
    bool Map(const std::filesystem::path& path, size_t bytes);
    const uint8_t* Data() const { return static_cast<const uint8_t*>(data_); }
    size_t Size() const { return size_; }
    // The file was cut short under the mapping at some moment: what was read from it may be
    // zeroes instead of its bytes.
    bool CutShort() const;

  private:
    void Release();
    void* data_ = nullptr;
    size_t size_ = 0;
    std::unique_ptr<MappedRangeGuard> guard_;
};

}  // namespace tolvane::platform
