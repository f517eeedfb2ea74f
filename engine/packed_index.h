// Packed index files (.P_N): a 20-byte signature and the index file imploded (binary literals,
// 4096-byte dictionary):
//
//   offset 0   "Packed PIN file" 1A 57 02 4E F2     signature, 20 bytes
//   offset 20  00 06 ...                           the imploded index (engine/explode.h)
//
// The run keeps one index at a time: it is found or unpacked before use and packed after use
// when PACKPIN asks for it or when an unpacked copy changed. Unpacked copies made under PACKPIN
// are deleted when the run ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::engine {

class IndexFile;

inline constexpr std::string_view kPackedSignature{"Packed PIN file\x1A\x57\x02\x4E\xF2", 20};
// An index is never this large (the filelist stays below 2 GiB); more output is a broken file.
inline constexpr uint64_t kMaxUnpackedIndex = uint64_t{4} << 30;

// Percentage of the input processed, for the progress line.
using PackProgress = std::function<void(int percent)>;

// The file operations themselves. The output is written under a temporary name in the target's
// directory and renamed over the target only when complete, so a failure (or a killed run)
// leaves no partial file and never spoils an existing one. `reason` tells what went wrong.
bool PackIndexFile(const std::filesystem::path& index, const std::filesystem::path& packed,
                   std::string* reason = nullptr, const PackProgress& progress = {});
// The same for a new index held in memory (IndexFile::CreateInMemory, flushed); false for one
// that went on on the disk.
bool PackIndexImage(const IndexFile& index, const std::filesystem::path& packed,
                    std::string* reason = nullptr, const PackProgress& progress = {});
bool UnpackIndexFile(const std::filesystem::path& packed, const std::filesystem::path& index,
                     std::string* reason = nullptr, const PackProgress& progress = {});

// The per-run state: which index is in use and what is to be done with it after use.
class PackedIndexes {
  public:
    // The index of a filelist: the existing .PIN (beside it, else in PINPATH), else an unpacked
    // copy of an existing .P_N ("Unpack: ", "Unpack error" on failure, which leaves the index to
    // be compiled), else where a new index is to be created.
    std::filesystem::path FindOrUnpack(const std::filesystem::path& filelist,
                                       const std::string& pinPath, bool packPin);
    // Packs the index when the rules say so: always under PACKPIN for an index that was not
    // unpacked ("Pack  : ", "Pack error"); an unpacked copy only when it changed and
    // `changesToKeep`. Under PACKPIN the index is then deleted at the end of the run.
    void PackAfterUse(bool changesToKeep, bool packPin);
    // Whether a new index written as `index` would be packed by PackAfterUse and deleted at the
    // end of the run: under PACKPIN, for the index in use (a pack marker or an unpacked copy).
    bool PacksNewIndex(const std::filesystem::path& index, bool packPin) const;
    // Packs such a new index held in memory instead of on the disk, with the lines and the
    // outcome of PackAfterUse: the index name goes on the delete-at-exit list (an older copy
    // there is deleted at the end of the run, as the written index would be). False when it
    // was not packed ("Pack error"): the caller writes the index out then.
    bool PackNewFromMemory(const IndexFile& index, bool packPin);

    const std::filesystem::path& IndexName() const { return index_; }
    // Empty, the pack marker, or the packed file the index came from.
    bool HasPackMarker() const { return mode_ == Mode::Marker; }
    const std::filesystem::path& UnpackedFrom() const { return packed_; }

    // The delete-at-exit list.
    void ScheduleDelete(const std::filesystem::path& file);
    const std::vector<std::filesystem::path>& ScheduledDeletes() const { return deletes_; }
    // Deletes the scheduled files ("Delete unpacked PIN file[s n]", "Can't delete: " in the log)
    // and empties the list.
    void DeleteScheduled();

    void Reset();

  private:
    enum class Mode { None, Marker, Unpacked };
    std::filesystem::path index_;
    Mode mode_ = Mode::None;
    std::filesystem::path packed_;
    struct Stamp {
        int64_t seconds = 0, nanoseconds = 0, size = -1;
        uint64_t inode = 0;
        bool Of(const std::filesystem::path& file);
        bool operator==(const Stamp&) const = default;
    };
    Stamp unpackedStamp_;
    std::vector<std::filesystem::path> deletes_;
    bool exitHandler_ = false;
};

// The run's one instance. Its delete-at-exit list is worked off when the run ends.
PackedIndexes& PackedIndex();

// The shorthands the modes use, with the run's settings (PINPATH, PACKPIN).
std::filesystem::path FindOrUnpackIndex(const std::filesystem::path& filelist);
void PackIndexAfterUse(bool changesToKeep);

}  // namespace tolvane::engine
