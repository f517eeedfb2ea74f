// The directory of an archive as a tree: every list holds its entries in archive order (not
// sorted); a directory entry has a list of its own.
//
// A member's stored name is split at the format's separators. Empty components and "." are
// skipped, so a leading separator or "a//b" adds nothing; ".." is kept as a plain name. For each
// directory component the current list's directory of that name (exact comparison) is taken or
// appended; the last component becomes a file entry of the innermost list. A name that ends with
// a separator adds only its directories. A file whose last component is ".." adds no file: no
// name shown or extracted ever leaves the current directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvane::archives {

struct ArchiveNode {
    bool directory = false;
    std::string name;        // the last component, as stored (its case kept)
    std::string storedPath;  // files: the member's name as stored in the archive
    uint32_t dosTime = 0;    // packed DOS date/time: date in the high word, time in the low word
    uint64_t unpackedSize = 0;
    uint64_t packedSize = 0;  // never above the unpacked size
    std::vector<ArchiveNode> children;
    // Directories: name -> index of the directory child of that name.
    std::unique_ptr<std::unordered_map<std::string, size_t>> directoryIndex;
};

// What one header of an archive gives.
struct MemberInfo {
    std::string_view storedPath;
    uint32_t dosTime = 0;
    uint64_t unpackedSize = 0;
    uint64_t packedSize = 0;
};

class ArchiveTree {
  public:
    // Memory bounds of one archive's directory: beyond them adding fails (not enough memory).
    static constexpr size_t kMaxNodes = 1'000'000;
    static constexpr size_t kMaxNameBytes = 64u << 20;

    ArchiveTree();
    // Adds a member; `separators` are the characters that split its name. False when a bound
    // is reached (nothing is added then).
    bool Add(const MemberInfo& member, std::string_view separators);
    // The components a stored name adds (directories first, the file last); `endsAsDirectory`
    // tells that no file is added.
    static std::vector<std::string_view> Components(std::string_view storedPath,
                                                    std::string_view separators,
                                                    bool& endsAsDirectory);

    const ArchiveNode& Root() const { return root_; }
    size_t FileCount() const { return files_; }
    void Clear();

  private:
    ArchiveNode root_;
    size_t nodes_ = 0;
    size_t nameBytes_ = 0;
    size_t files_ = 0;
};

}  // namespace tolvane::archives
