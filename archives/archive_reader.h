// The archive directory readers: ZIP, ARJ, RAR, LZH and HA. They only walk the headers, field by
// field, and never decompress. All input is outside input: every size is checked against the
// file, a header that would not advance ends the walk with a read error, and the tree is bounded
// (ArchiveTree). The readers are pure: bytes come through an ArchiveSource, the clock's local
// time only through ReadOptions::unixToDos.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "archives/archive_tree.h"
#include "platform/sys/file.h"

namespace tolvane::archives {

// In the order detection tries them.
enum class ArchiveType { kNone = 0, kZip = 1, kArj = 2, kRar = 3, kLzh = 4, kHa = 5 };

// "Zip", "Arj", "Rar", "Lzh", "Ha"; empty for none.
std::string_view ArchiveTypeText(ArchiveType type);

// Reader results.
inline constexpr int kArchiveOk = 0;
inline constexpr int kArchiveReadError = 1;
inline constexpr int kArchiveNotThisType = 2;
inline constexpr int kArchiveNoMemory = 3;
inline constexpr int kArchiveOpenError = 4;
inline constexpr int kArchiveFound = 255;

// Random access to the archive's bytes.
class ArchiveSource {
  public:
    virtual ~ArchiveSource() = default;
    virtual uint64_t Size() const = 0;
    // Up to `size` bytes at `offset` into `out`; the count read (short at the end), or -1 on a
    // read failure.
    virtual int64_t ReadAt(uint64_t offset, void* out, size_t size) = 0;
};

class MemorySource : public ArchiveSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    int64_t ReadAt(uint64_t offset, void* out, size_t size) override;

  private:
    std::string_view bytes_;
};

class FileSource : public ArchiveSource {
  public:
    // A regular file only; false when it cannot be opened.
    bool Open(const std::filesystem::path& path);
    uint64_t Size() const override { return size_; }
    int64_t ReadAt(uint64_t offset, void* out, size_t size) override;

  private:
    platform::File file_;
    uint64_t size_ = 0;
};

// The member a search found.
struct FoundMember {
    std::string path;        // directory path plus name, '/' between, no leading separator
    std::string storedPath;  // the member's name as stored in the archive
    uint64_t unpackedSize = 0;
    uint32_t dosTime = 0;
};

struct ReadOptions {
    // A name starting with '\' or '/' must equal a member's full path (separators taken as '/',
    // no leading separator, case ignored); any other text is a file mask for the member's own
    // name. Empty: no search.
    std::string searchName;
    // Every 50 headers: bytes walked and the archive's size. False stops the walk with the
    // entries read so far (result kArchiveOk).
    std::function<bool(uint64_t done, uint64_t total)> progress;
    // Seconds since 1970 (HA, LZH level 2) to a DOS date/time. Empty: local time.
    std::function<uint32_t(int64_t seconds)> unixToDos;
};

struct ReadOutcome {
    int result = kArchiveOk;
    ArchiveTree tree;   // empty after an error
    FoundMember found;  // with kArchiveFound
};

// The size of the executable image in front of a self-extracting archive: from the words at
// offsets 2 (b) and 4 (p), (p - 1) x 512 + b when p is 1 .. 1250 and the size fits the file;
// otherwise 0. The "MZ" signature is not looked at.
uint64_t ExecutableImageSize(ArchiveSource& source);

// Check mode: only the first header, with the stricter tests of detection.
bool CheckArchive(ArchiveSource& source, ArchiveType type);
// The first type whose check passes, kNone for none.
ArchiveType DetectArchiveType(ArchiveSource& source);
// Walks the whole directory.
ReadOutcome ReadArchiveDirectory(ArchiveSource& source, ArchiveType type,
                                 const ReadOptions& options);
// The same for a file: kArchiveOpenError when it cannot be opened.
ArchiveType DetectArchiveFile(const std::filesystem::path& path);
ReadOutcome ReadArchiveFile(const std::filesystem::path& path, ArchiveType type,
                            const ReadOptions& options);

}  // namespace tolvane::archives
