// The updater: compiles a newer copy of a filelist against its previous index. A name that was
// not in the old index is a new file, a known name whose size fingerprint changed is a new
// version, and the selection marks of known files are carried over. The new index is written
// under a temporary name and renamed over the old one when complete, so the old index stays
// usable whatever happens before that.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/index_file.h"
#include "platform/sys/large_block.h"
#include "platform/sys/mapped_file.h"

namespace tolvane::engine {

inline constexpr std::string_view kResetQuestion =
    "Index allready updated. Global reset flags \"New file\" (Y/N) ? ";

// One file of the old index.
struct OldFileItem {
    FileKey key{};
    uint8_t fingerprint = 0;
    uint8_t state = 0;
};

// The old files in file order, with a hash table over their keys. A lookup first tries the old
// file that followed the previous one found, since a newer filelist mostly keeps the order of
// the old one; otherwise it asks the table (expected constant time). A name the old index holds
// more than once has one slot, and its positions in a sorted list of their own, so that many
// copies of one name cost no longer probe chains and no walk over every copy.
//
// The table is built once and is read-only afterwards: Answer may then run in several threads at
// once (the helpers of the filelist pass) and works out each entry's new state, so that the
// in-order part has only to note where the entry was. A duplicated name's old file depends on
// the files found before it: the answer works it out once it knows where the last of them was,
// else Take does, in order.
class OldFileTable {
  public:
    // `fromConversion`: the old index was just converted from the older format (its
    // fingerprints make no new versions).
    explicit OldFileTable(bool fromConversion = false) : fromConversion_(fromConversion) {}

    // One more old file, after the others (before Prepare).
    void Add(const OldFileItem& item);
    // Room for `n` old files in the old index's own record layout (state, key, fingerprint, line
    // offset), replacing any there were: the caller reads the records straight into it, from
    // several threads if it likes, and then says how many are old files with Keep.
    uint8_t* Room(size_t n);
    // Instead of Room, for a large old index: its records where the file holds them, `file`
    // mapped from its start with the first old file's record at byte `at`. Then Keep, as after
    // Room.
    const uint8_t* UseMapped(platform::MappedFile file, size_t at);
    void Keep(size_t count) { count_ = count; }
    // The mapped old index was cut short under the table at some moment (by another program):
    // answers given since may be wrong, and the update must not be kept.
    bool CutShort() const { return mapped_.CutShort(); }
    size_t Count() const { return count_; }
    // Builds the key table and marks duplicated names, on the calling thread alone or on
    // whatever threads `share` lends (the result does not depend on it). Call once, after the
    // last file went in. `share(units, work)` runs work(0) .. work(units - 1), each once, on the
    // calling thread and any others, and returns when all are done, rethrowing what a unit
    // threw (out of memory).
    using SharedWork =
        std::function<void(size_t units, const std::function<void(size_t unit)>& work)>;
    void Prepare(const SharedWork& share = {});

    struct Lookup {
        bool found = false;       // false: not in the old index
        OldFileItem item;         // the old file (of the same position when the name is duplicated)
        bool duplicated = false;  // the key occurs more than once
    };
    // In file order: the old file of the newer list's next entry.
    Lookup Find(const FileKey& key);

    // The answer for an entry of the newer list (its key and size fingerprint), independent of
    // the order of look-ups: 0 when the key is not in the old index; else the old file's
    // position + 1 in the low 32 bits, and either the entry's new state from bit
    // kAnswerStateShift on, with kAnswerNewVersion when that makes it a new version and
    // kAnswerSettled when not (an entry that needs nothing else: see Follow), or, for a
    // duplicated name when `from` is kNowhere, kAnswerDuplicated: its old file depends on the
    // files found before it. `from` is the place after the old file of the last entry before
    // that was found (the position + 1 of its answer), when known. `guess` is the answer of the
    // entry before (0: none, or a new file), whose follower is tried first (without one, the
    // old file at `from`). Thread-safe after Prepare.
    static constexpr size_t kNowhere = SIZE_MAX;
    static constexpr uint64_t kAnswerDuplicated = uint64_t{1} << 32;
    static constexpr uint64_t kAnswerNewVersion = uint64_t{1} << 33;
    static constexpr int kAnswerStateShift = 40;
    static constexpr uint64_t kAnswerSettled = uint64_t{1} << 63;
    uint64_t Answer(const FileKey& key, uint8_t fingerprint, uint64_t guess, size_t from) const;
    // The answers of a run of consecutive entries, knowing nothing of the entries before it.
    void AnswerRun(const FileKey* const* keys, const uint8_t* fingerprints, size_t count,
                   uint64_t* answers) const;
    // In file order: the place after the old file of the last entry found (see Answer).
    size_t Place() const { return cursor_; }
    // In file order, for entries whose settled answers were not taken with Take: the last of
    // them, before the next Take.
    void Follow(uint64_t settled) { cursor_ = static_cast<uint32_t>(settled); }
    // In file order, the entry's state from its answer: what Find and UpdatedState give.
    struct Taken {
        bool found = false;  // false: a new file
        bool newVersion = false;
        uint8_t state = 0;
    };
    Taken Take(const FileKey& key, uint8_t fingerprint, uint64_t answer) {
        if (answer == 0) return {};
        if (answer & kAnswerDuplicated) return TakeDuplicated(key, fingerprint);
        cursor_ = static_cast<uint32_t>(answer);
        return {true, (answer & kAnswerNewVersion) != 0,
                static_cast<uint8_t>(answer >> kAnswerStateShift)};
    }

  private:
    template <bool shared>
    void InsertRange(size_t from, size_t to, std::vector<uint64_t>& duplicated);
    // The position of the old file in `key`'s slot, or SIZE_MAX.
    size_t SlotFile(const void* key) const;
    Lookup TakeAt(size_t position);
    // Of a duplicated name's old files: the first from place `from` on, else the first (its
    // position; SIZE_MAX when the key is not there). `slotFile`: SlotFile(key) when known (else
    // SIZE_MAX).
    size_t DuplicateFrom(const FileKey& key, size_t from, size_t slotFile) const;
    Taken TakeDuplicated(const FileKey& key, uint8_t fingerprint);
    const bool fromConversion_;
    // The old files in file order, as their records (the state at byte 0, the key at byte 1,
    // the fingerprint at 12): many megabytes for a large index, read into place in one go, or
    // the old index itself, mapped. Never written once they are in: a damaged state is read as
    // a known file's (StateAt), and the duplicated names are marked beside them.
    platform::LargeBlock records_;
    platform::MappedFile mapped_;
    const uint8_t* base_ = nullptr;
    size_t count_ = 0;
    const uint8_t* Record(size_t position) const { return base_ + position * kRecordSize; }
    uint8_t StateAt(size_t position) const {
        const uint8_t s = Record(position)[0];
        return s > kStateNewVersionSelected ? uint8_t{kStateKnown} : s;
    }
    // A bit per old file: its key occurs more than once.
    std::vector<uint64_t> duplicated_;
    bool IsDuplicated(size_t position) const {
        return (duplicated_[position / 64] >> (position % 64)) & 1;
    }
    // Open addressing, linear probing, at most half full. A slot holds the position + 1 of the
    // first old file of its key that went in, in the bits of positionMask_ (0: empty), and in
    // the bits above them a tag from the upper half of the key's hash, which spares most
    // comparisons of keys that only share a slot. (Many megabytes for a large index, filled in
    // random order: a zeroed block of huge pages.)
    platform::LargeBlock slotBlock_;
    uint32_t* Slots() const { return static_cast<uint32_t*>(slotBlock_.Data()); }
    uint32_t TagOf(uint64_t hash) const {
        return static_cast<uint32_t>(hash >> 32) & ~positionMask_;
    }
    size_t mask_ = 0;
    uint32_t positionMask_ = 0;
    std::array<uint64_t, 2> seed_{};
    // The duplicated names' old files, sorted: SlotFile of the key in the upper 32 bits, the old
    // file's position in the lower.
    std::vector<uint64_t> duplicates_;
    size_t cursor_ = 0;  // file position expected next
};

// The state of a file entry found in the old index: the carried-over state, marked as a new
// version when the fingerprint changed (never for a duplicated name or right after an index
// conversion).
uint8_t UpdatedState(const OldFileItem& old, uint8_t newFingerprint, bool duplicated,
                     bool fromConversion, bool* newVersion = nullptr);
inline uint8_t UpdatedState(uint8_t oldState, uint8_t oldFingerprint, uint8_t newFingerprint,
                            bool duplicated, bool fromConversion, bool& newVersion) {
    const uint8_t state = CarryOverState(oldState);
    newVersion = newFingerprint != oldFingerprint && !duplicated && !fromConversion;
    return newVersion ? MarkNewVersionState(state) : state;
}

// The log lines of the new files: "List of the new files", then up to four names per line
// (NAME.EXT, README. for a name without extension), each padded to 12 characters after one
// space, each line written with " -- " in front.
class NewFileLog {
  public:
    explicit NewFileLog(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
    void Add(const FileKey& key);
    void Finish();

  private:
    std::function<void(std::string_view)> write_;
    std::string line_;
    int names_ = 0;
    bool started_ = false;
};

struct UpdateHooks {
    // The mode banner ("BBS filelist update"). Empty: none.
    std::function<void(std::string_view title)> banner;
    // No filelist name given: asks for one, as the compiler does. Empty hook: no question.
    std::function<std::string()> chooseFilelist;
    // Mode 'u' when the index is current: answers the reset question; true for Y.
    // Empty: the answer is N.
    std::function<bool()> askReset;
    // Where the index is (unpacking a packed copy). Empty: FindOrUnpackIndex.
    std::function<std::filesystem::path(const std::filesystem::path& filelist)> findIndex;
    // Runs the compiler (mode 'c' for 'u', 'C' for 'U') when no usable index exists.
    // Empty: the compiler of this library with packing and the database.
    std::function<void(const std::filesystem::path& filelist, const std::filesystem::path& index,
                       char modeLetter)>
        compile;
    // Packing after use. Empty: PackIndexAfterUse(true).
    std::function<void()> pack;
    // Recording the filelist in the filelist database. Empty: RecordFilelistInDatabase.
    std::function<void(const std::filesystem::path& filelist)> recordInDatabase;
    // Replaces the old index by the new one (atomically). Empty: rename(2).
    std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> replace;
};

struct UpdateRequest {
    char modeLetter = 'U';  // 'u': interactive
    std::filesystem::path filelist;
    // A run that ends with the update (nothing reads the index after it): when the index is to
    // be packed and its unpacked copy deleted at the end of the run anyway (PACKPIN), the new
    // index is held in memory and packed from there, never written unpacked (hooks.pack is not
    // called then); should packing fail, it replaces the old index as without this.
    bool packFromMemory = false;
    UpdateHooks hooks;
};

struct UpdateResult {
    enum class Outcome { Updated, NothingToDo, Compiled };
    Outcome outcome = Outcome::NothingToDo;
    std::filesystem::path index;
    int64_t files = 0;
    int64_t newFiles = 0;
    int64_t newVersions = 0;
    int64_t oldFiles = 0;
    bool fromConversion = false;
};

// Runs the whole update with its console and log lines. Fatal errors end the run.
UpdateResult UpdateFilelist(const UpdateRequest& request);

}  // namespace tolvane::engine
