#include "engine/updater.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/compiler.h"
#include "engine/filelist_database.h"
#include "engine/filelist_scan.h"
#include "engine/index_lock.h"
#include "engine/index_naming.h"
#include "engine/packed_index.h"
#include "frame/console.h"
#include "frame/cp866.h"
#include "frame/internal_error.h"
#include "frame/settings.h"
#include "frame/text_reader.h"
#include "platform/sys/system_info.h"

namespace tolvane::engine {
namespace fs = std::filesystem;

// The table's settled answers are notes that settle the pass's entries.
static_assert(OldFileTable::kAnswerSettled == FilelistPass::kNoteStateGiven &&
              OldFileTable::kAnswerStateShift == FilelistPass::kNoteStateShift);

// ---------------------------------------------------------------------------------------------
// Old-file table.

namespace {

// A key is 11 bytes: of a FileKey, or at byte 1 of an old file's record. It is compared and
// hashed as two overlapping words (bytes 0-7 and 7-10), two loads instead of eleven.
inline uint64_t KeyWord(const void* k) {
    uint64_t v;
    std::memcpy(&v, k, 8);
    return v;
}

inline uint32_t KeyTail(const void* k) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(k) + kKeySize - 4, 4);
    return v;
}

inline bool SameKey(const void* a, const void* b) {
    return KeyWord(a) == KeyWord(b) && KeyTail(a) == KeyTail(b);
}

// Where the parts of an old file's record are.
constexpr size_t kKeyAt = 1, kFingerprintAt = 1 + kKeySize;

// Keyed with values drawn at random for each run: names in a filelist come from outside, and a
// list made to pile its names onto a few slots of a fixed hash would make the update crawl. One
// 64 x 64 -> 128-bit product of the key's words, each mixed with a key of the run, folded.
inline uint64_t KeyHash(const void* k, const std::array<uint64_t, 2>& seed) {
    const unsigned __int128 product = static_cast<unsigned __int128>(KeyWord(k) ^ seed[0]) *
                                      ((uint64_t{KeyTail(k)} << 32 | KeyTail(k)) ^ seed[1]);
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Runs part(0) .. part(parts - 1) side by side: parts 1 and on on threads of their own, part 0
// on the calling thread, which also takes the parts that found no thread. Returns when all are
// done, also when part 0 throws.
void SideBySide(size_t parts, const std::function<void(size_t)>& part) {
    struct Workers {
        std::vector<std::thread> threads;
        ~Workers() {
            for (std::thread& t : threads) t.join();
        }
    } workers;
    try {
        for (size_t t = 1; t < parts; ++t) workers.threads.emplace_back(part, t);
    } catch (const std::system_error&) {
        // Fewer threads: the calling thread takes the parts that found none.
        for (size_t t = workers.threads.size() + 1; t < parts; ++t) part(t);
    }
    part(0);
}

// Sorts the duplicated files' notes (slot file in the upper half, position in the lower) by
// counting passes over half a position's bits each, stable: by the position and then the slot
// file (`whole`), or by the slot file alone, which sorts the notes of a one-thread insertion
// whole: there the slot's file went in first, so it comes before its copies, and it is noted
// just before its first copy; the copies are noted in file order.
void SortNotes(std::vector<uint64_t>& notes, size_t files, bool whole) {
    if (notes.size() < 256) {
        std::sort(notes.begin(), notes.end());
        return;
    }
    const int half = (std::bit_width(files | 1) + 1) / 2;
    const uint64_t digit = (uint64_t{1} << half) - 1;
    std::vector<uint64_t> other(notes.size());
    std::vector<uint32_t> starts(static_cast<size_t>(digit) + 2);
    uint64_t* from = notes.data();
    uint64_t* to = other.data();
    const int shifts[] = {0, half, 32, 32 + half};
    for (const int shift : std::span(shifts).subspan(whole ? 0 : 2)) {
        std::fill(starts.begin(), starts.end(), 0);
        for (size_t k = 0; k < notes.size(); ++k) ++starts[((from[k] >> shift) & digit) + 1];
        for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
        for (size_t k = 0; k < notes.size(); ++k)
            to[starts[(from[k] >> shift) & digit]++] = from[k];
        std::swap(from, to);
    }
    // An even number of passes: the sorted notes are back in `notes`.
}

}  // namespace

void OldFileTable::Add(const OldFileItem& item) {
    if (count_ + 1 >= size_t{1} << 31) throw std::bad_alloc();
    if (mapped_.Data() || (count_ + 1) * kRecordSize > records_.Size()) {
        platform::LargeBlock larger(std::max<size_t>(4096, 2 * records_.Size()));
        if (count_ > 0) std::memcpy(larger.Data(), base_, count_ * kRecordSize);
        records_ = std::move(larger);
        mapped_ = {};
        base_ = static_cast<const uint8_t*>(records_.Data());
    }
    uint8_t* rec = static_cast<uint8_t*>(records_.Data()) + count_++ * kRecordSize;
    rec[0] = item.state;
    std::memcpy(rec + kKeyAt, item.key.data(), kKeySize);
    rec[kFingerprintAt] = item.fingerprint;
}

uint8_t* OldFileTable::Room(size_t n) {
    // A note holds a position in 31 bits.
    if (n >= size_t{1} << 31) throw std::bad_alloc();
    records_ = platform::LargeBlock(n * kRecordSize);
    mapped_ = {};
    base_ = static_cast<const uint8_t*>(records_.Data());
    count_ = 0;
    return static_cast<uint8_t*>(records_.Data());
}

const uint8_t* OldFileTable::UseMapped(platform::MappedFile file, size_t at) {
    records_ = {};
    mapped_ = std::move(file);
    base_ = mapped_.Data() + at;
    count_ = 0;
    return base_;
}

void OldFileTable::Prepare(const SharedWork& share) {
    try {
        std::random_device random;
        for (uint64_t& s : seed_) s = uint64_t{random()} << 32 | random();
    } catch (const std::exception&) {
        const auto now =
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        seed_ = {now * 0x9E3779B97F4A7C15ull, now ^ 0xD6E8FEB86659FD93ull};
    }
    size_t capacity = 16;
    while (capacity < 2 * count_) capacity *= 2;
    slotBlock_ = platform::LargeBlock(capacity * sizeof(uint32_t));
    mask_ = capacity - 1;
    // A slot holds the position + 1 (at most the count) in its low bits, the rest is the tag.
    positionMask_ = (uint32_t{2} << (std::bit_width(count_ | 1) - 1)) - 1;
    cursor_ = 0;
    duplicates_.clear();
    duplicated_.assign(count_ / 64 + 1, 0);
    // Below a few blocks of files the threads would cost more than they save.
    const size_t n = count_;
    if (!share || n < 65536) {
        InsertRange<false>(0, n, duplicates_);
        SortNotes(duplicates_, n, false);
        return;
    }
    // The files go in a block at a time (on a busy machine a thread that waits for a processor
    // holds up one block only); each block notes its duplicated files in a run of its own, room
    // made on this thread (a first allocation on a new thread would map a heap of its own). The
    // runs are then joined and sorted on this thread: counting passes, a few milliseconds even
    // for a list of 200,000 copies of one name.
    constexpr size_t kBlock = 16384;
    std::vector<std::vector<uint64_t>> runs((n + kBlock - 1) / kBlock);
    for (std::vector<uint64_t>& r : runs) r.reserve(1024);
    share(runs.size(),
          [&](size_t b) { InsertRange<true>(b * kBlock, std::min(n, (b + 1) * kBlock), runs[b]); });
    size_t total = 0;
    for (const std::vector<uint64_t>& r : runs) total += r.size();
    duplicates_.reserve(total);
    for (const std::vector<uint64_t>& r : runs)
        duplicates_.insert(duplicates_.end(), r.begin(), r.end());
    SortNotes(duplicates_, n, true);
}

// Puts the items from..to into the slots, one slot per key: an item whose key has a slot already
// is duplicated, as is the item of that slot; each goes into `duplicated` once, as the slot's
// position and its own (see duplicates_). Shared: other threads insert at the same time, so
// slots are claimed with compare-and-swap and the slot's item is marked atomically. Two items of
// one key probe the same slots, and of two that reach the same empty slot only one takes it: the
// other then finds it there.
template <bool shared>
void OldFileTable::InsertRange(size_t from, size_t to, std::vector<uint64_t>& duplicated) {
    uint32_t* const slots = Slots();
    // True when this call marked the item first.
    auto markDuplicated = [&](size_t position) {
        uint64_t& word = duplicated_[position / 64];
        const uint64_t bit = uint64_t{1} << (position % 64);
        if constexpr (shared)
            return !(std::atomic_ref<uint64_t>(word).fetch_or(bit, std::memory_order_relaxed) &
                     bit);
        const bool first = !(word & bit);
        word |= bit;
        return first;
    };
    auto load = [&](size_t at) {
        return shared ? std::atomic_ref<uint32_t>(slots[at]).load(std::memory_order_relaxed)
                      : slots[at];
    };
    // The slot of an item a little ahead is fetched while this one goes in.
    constexpr size_t kAhead = 64;
    std::array<uint64_t, kAhead> hashes{};
    for (size_t i = from; i < std::min(from + kAhead, to); ++i)
        hashes[i % kAhead] = KeyHash(Record(i) + kKeyAt, seed_);
    for (size_t i = from; i < to; ++i) {
        const uint8_t* const key = Record(i) + kKeyAt;
        const uint64_t h = hashes[i % kAhead];
        if (i + kAhead < to) {
            const uint64_t ahead = KeyHash(Record(i + kAhead) + kKeyAt, seed_);
            hashes[i % kAhead] = ahead;
            __builtin_prefetch(&slots[static_cast<size_t>(ahead) & mask_], 1);
        }
        const uint32_t tag = TagOf(h);
        const uint32_t mine = tag | static_cast<uint32_t>(i + 1);
        size_t at = static_cast<size_t>(h) & mask_;
        for (;;) {
            uint32_t slot = load(at);
            if (slot == 0) {
                if constexpr (!shared) {
                    slots[at] = mine;
                    break;
                }
                if (std::atomic_ref<uint32_t>(slots[at]).compare_exchange_strong(
                        slot, mine, std::memory_order_relaxed))
                    break;
                // Taken meanwhile: `slot` now holds the item that took it.
            }
            if ((slot & ~positionMask_) == tag) {
                const size_t other = (slot & positionMask_) - 1;
                if (SameKey(Record(other) + kKeyAt, key)) {
                    if (markDuplicated(other)) duplicated.push_back(uint64_t{other} << 32 | other);
                    markDuplicated(i);
                    duplicated.push_back(uint64_t{other} << 32 | i);
                    break;
                }
            }
            at = (at + 1) & mask_;
        }
    }
}

size_t OldFileTable::SlotFile(const void* key) const {
    if (!slotBlock_.Data()) return SIZE_MAX;
    const uint32_t* const slots = Slots();
    const uint64_t h = KeyHash(key, seed_);
    const uint32_t tag = TagOf(h);
    for (size_t at = static_cast<size_t>(h) & mask_; slots[at] != 0; at = (at + 1) & mask_) {
        if ((slots[at] & ~positionMask_) != tag) continue;
        const size_t position = static_cast<size_t>(slots[at] & positionMask_) - 1;
        if (SameKey(Record(position) + kKeyAt, key)) return position;
    }
    return SIZE_MAX;
}

OldFileTable::Lookup OldFileTable::TakeAt(size_t position) {
    Lookup r;
    const uint8_t* const rec = Record(position);
    r.found = true;
    std::memcpy(r.item.key.data(), rec + kKeyAt, kKeySize);
    r.item.fingerprint = rec[kFingerprintAt];
    r.duplicated = IsDuplicated(position);
    r.item.state = StateAt(position);
    cursor_ = position + 1;
    return r;
}

size_t OldFileTable::DuplicateFrom(const FileKey& key, size_t from, size_t slotFile) const {
    if (from < count_ && SameKey(Record(from) + kKeyAt, key.data())) return from;
    if (slotFile == SIZE_MAX) slotFile = SlotFile(key.data());
    if (slotFile == SIZE_MAX) return SIZE_MAX;
    const uint64_t group = uint64_t{slotFile} << 32;
    auto it = std::lower_bound(duplicates_.begin(), duplicates_.end(), group | from);
    if (it == duplicates_.end() || (*it >> 32) != slotFile)
        it = std::lower_bound(duplicates_.begin(), duplicates_.end(), group);
    if (it == duplicates_.end() || (*it >> 32) != slotFile) return SIZE_MAX;
    return static_cast<uint32_t>(*it);
}

OldFileTable::Lookup OldFileTable::Find(const FileKey& key) {
    if (cursor_ < count_ && SameKey(Record(cursor_) + kKeyAt, key.data())) return TakeAt(cursor_);
    const size_t position = SlotFile(key.data());
    if (position == SIZE_MAX) return {};
    if (!IsDuplicated(position)) return TakeAt(position);
    const size_t copy = DuplicateFrom(key, cursor_, position);
    return copy == SIZE_MAX ? Lookup{} : TakeAt(copy);
}

uint64_t OldFileTable::Answer(const FileKey& key, uint8_t fingerprint, uint64_t guess,
                              size_t from) const {
    // `slotFile`: the position is the one in the key's slot.
    const auto answerOf = [&](size_t position, bool slotFile) {
        bool newVersion = false;
        const bool duplicated = IsDuplicated(position);
        if (duplicated) {
            if (from == kNowhere) return (position + 1) | kAnswerDuplicated;
            position = DuplicateFrom(key, from, slotFile ? position : SIZE_MAX);
            if (position == SIZE_MAX) return uint64_t{0};  // not reached: the key is there
        }
        const uint8_t state = UpdatedState(StateAt(position), Record(position)[kFingerprintAt],
                                           fingerprint, duplicated, fromConversion_, newVersion);
        return (position + 1) | uint64_t{state} << kAnswerStateShift |
               (newVersion ? kAnswerNewVersion : kAnswerSettled);
    };
    // The position after the guessed one; after a new file, the place after the last old file
    // found (the entry after a new file mostly follows that one).
    const size_t follower = guess != 0 ? static_cast<uint32_t>(guess) : from;
    if (follower < count_ && SameKey(Record(follower) + kKeyAt, key.data()))
        return answerOf(follower, false);
    const size_t position = SlotFile(key.data());
    return position == SIZE_MAX ? 0 : answerOf(position, true);
}

void OldFileTable::AnswerRun(const FileKey* const* keys, const uint8_t* fingerprints, size_t count,
                             uint64_t* answers) const {
    uint64_t guess = 0;
    size_t from = kNowhere;  // known from the run's first old file on
    for (size_t i = 0; i < count; ++i) {
        guess = answers[i] = Answer(*keys[i], fingerprints[i], guess, from);
        if (guess != 0 && !(guess & kAnswerDuplicated)) from = static_cast<uint32_t>(guess);
    }
}

OldFileTable::Taken OldFileTable::TakeDuplicated(const FileKey& key, uint8_t fingerprint) {
    const Lookup found = Find(key);
    Taken t;
    t.found = found.found;
    t.state = UpdatedState(found.item.state, found.item.fingerprint, fingerprint, found.duplicated,
                           fromConversion_, t.newVersion);
    return t;
}

uint8_t UpdatedState(const OldFileItem& old, uint8_t newFingerprint, bool duplicated,
                     bool fromConversion, bool* newVersion) {
    bool changed = false;
    const uint8_t state = UpdatedState(old.state, old.fingerprint, newFingerprint, duplicated,
                                       fromConversion, changed);
    if (newVersion) *newVersion = changed;
    return state;
}

// ---------------------------------------------------------------------------------------------
// New-file log.

void NewFileLog::Add(const FileKey& key) {
    if (!started_) {
        started_ = true;
        write_("List of the new files");
    }
    if (names_ == 4) {
        write_(" -- " + line_);
        line_.clear();
        names_ = 0;
    }
    // Name part and extension, both right-trimmed, with the dot between them even when the
    // extension is empty.
    std::string name(key.data(), 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string ext(key.data() + 8, 3);
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    name += '.' + ext;
    name.resize(std::max<size_t>(name.size(), 12), ' ');
    line_ += ' ' + name;
    ++names_;
}

void NewFileLog::Finish() {
    if (!line_.empty()) write_(" -- " + line_);
    line_.clear();
    names_ = 0;
}

// ---------------------------------------------------------------------------------------------
// The update.

namespace {

constexpr std::string_view kWrite = "Write : ";
constexpr std::string_view kRename = "Rename: ";
constexpr std::string_view kNew = "New   : ";
constexpr size_t kReaderBuffer = 256 * 1024;

void RunCompiler(const UpdateRequest& request, const fs::path& filelist, const fs::path& index) {
    const char letter = request.modeLetter == 'u' ? 'c' : 'C';
    if (request.hooks.compile) {
        request.hooks.compile(filelist, index, letter);
        return;
    }
    CompileRequest c;
    c.modeLetter = letter;
    c.filelist = filelist;
    c.index = index;
    c.hooks.pack = [](const fs::path&) { PackIndexAfterUse(true); };
    c.hooks.recordInDatabase = [](const fs::path& f) { RecordFilelistInDatabase(f); };
    CompileFilelist(c);
}

// What the opening found: the index to update and the header of the new one.
struct OpenedForUpdate {
    std::shared_ptr<IndexLock> lock;  // held for the whole run
    fs::path index;
    IndexHeader header;
    bool fromConversion = false;
};

// Opens the filelist and its index; starts again after an index conversion. False when the run
// ends here (compiled, or nothing to do), with the outcome in `result`.
bool OpenForUpdate(const UpdateRequest& request, const fs::path& filelist,
                   frame::TextReader& reader, OpenedForUpdate& opened, UpdateResult& result) {
    for (int conversions = 0;;) {
        // The first banner came before the filelist argument was looked at.
        if (request.hooks.banner && conversions > 0) request.hooks.banner("BBS filelist update");
        frame::WriteLog("Update file: " + filelist.string());
        OpenFilelist(reader, filelist);

        frame::StatusLine(frame::kOpen, filelist.string());
        const fs::path index = request.hooks.findIndex ? request.hooks.findIndex(filelist)
                                                       : FindOrUnpackIndex(filelist);
        result.index = index;
        if (!opened.lock || !opened.lock->Holds())
            opened.lock = LockIndexOrEnd(index);  // a second run waits or stops
        // The stamp is compared below, after the index's lines: the inspection gets none.
        const IndexInspection old = InspectIndex(index, FilelistStamp{}, kHeaderRecords);
        // An index that is there but cannot be read is an error, never taken for a missing one
        // (compiling anew would drop every mark and selection).
        if (old.state == IndexState::Unreadable)
            frame::FatalError(UnreadableIndexMessage(index, old.error));
        if (old.state == IndexState::Missing ||
            (old.state == IndexState::TooShort && old.records <= int64_t(kHeaderRecords))) {
            reader.Close();
            RunCompiler(request, filelist, index);
            result.outcome = UpdateResult::Outcome::Compiled;
            return false;
        }
        frame::StatusLine(frame::kOpen, index.string());
        frame::StatusLine(frame::kRead, index.string());
        FilelistStamp stamp;
        if (!StampOfFile(filelist, stamp)) frame::FatalError("source filelist name not found");
        switch (old.state) {
            case IndexState::OldFormat:
                if (old.kind != kKindIndex) frame::FatalError(NotIndexMessage(index));
                reader.Close();
                if (++conversions > 1) frame::FatalError("internal error");
                ConvertOldIndex(index);
                continue;
            case IndexState::Valid:
                break;
            case IndexState::TooShort:  // more records than that, but record 0 not readable
                frame::FatalError("Read error");
            default:
                frame::FatalError(NotIndexMessage(index));
        }
        if (!old.addressRead) frame::FatalError("Read error");
        // An index just converted from the older format: its fingerprints are not reliable.
        // Record 0 of the old index is left as it is: the new index is written with kind 42, and
        // an update that does not finish leaves the old index exactly as it was.
        opened.index = index;
        opened.fromConversion = old.kind == kKindConverted;
        opened.header.lineMode = old.header.lineMode;
        opened.header.address = old.header.address;
        opened.header.filelistSize = static_cast<int32_t>(stamp.size);
        opened.header.filelistDateTime = stamp.dosDateTime;
        const bool current = old.header.filelistSize == static_cast<int32_t>(stamp.size) &&
                             old.header.filelistDateTime == stamp.dosDateTime;
        if (current) {
            const bool reset =
                request.modeLetter == 'u' && request.hooks.askReset && request.hooks.askReset();
            if (!reset) {
                frame::StatusLine(frame::kClose, "All files");
                frame::NothingToDo();
                result.outcome = UpdateResult::Outcome::NothingToDo;
                return false;
            }
        }
        return true;
    }
}

// One stretch of the old index's records, read by one thread straight into the table's room.
struct OldFilesPart {
    int64_t from = 0, to = 0;  // records after the header, [from, to)
    int64_t end = 0;           // where the reading stopped: a marker, the end of the file, an error
    bool failed = false;       // a read error at `end`
};

// Reads one stretch a megabyte at a time, into the table's room (or, `mapped`, looks through
// the mapped records), until a marker record (the area table or the totals follow the files),
// the end of the file or a read error. `progress` runs after each megabyte with the number of
// records read.
void ReadOldFilesPart(IndexFile& old, uint8_t* room, const uint8_t* mapped, OldFilesPart& part,
                      const std::function<void(int64_t read)>& progress) {
    constexpr int64_t kStep = (int64_t{1} << 20) / int64_t(kRecordSize);
    part.end = part.from;
    while (part.end < part.to) {
        const int64_t want = std::min(kStep, part.to - part.end);
        const uint8_t* rec = mapped ? mapped + part.end * int64_t(kRecordSize) : nullptr;
        size_t got = static_cast<size_t>(want);
        if (!mapped) {
            uint8_t* const into = room + part.end * int64_t(kRecordSize);
            if (!old.ReadRecordsAt(int64_t(kHeaderRecords) + part.end, into,
                                   static_cast<size_t>(want), got)) {
                part.failed = true;
                return;
            }
            rec = into;
        }
        for (size_t k = 0; k < got; ++k) {
            const std::string_view text(reinterpret_cast<const char*>(rec + k * kRecordSize + 1),
                                        kTextSize);
            if (text == kTextAreaMarker || text == kTextTotalsMarker) {
                part.end += static_cast<int64_t>(k);
                return;
            }
        }
        part.end += static_cast<int64_t>(got);
        if (static_cast<int64_t>(got) < want) return;  // the file ends here
        if (progress) progress(part.end);
    }
}

// From this many old files on, the old index is mapped rather than read.
constexpr int64_t kMapFrom = 65536;

// Reads the old index's file records into the table, in `threads` + 1 stretches at once, with
// the progress line (every 500 files, as far as the files are known to go).
void LoadOldFiles(const fs::path& index, OldFileTable& table, int threads) {
    IndexFile old;
    if (!old.OpenRead(index)) frame::FatalError("Read error");
    const int64_t records = std::max<int64_t>(0, old.RecordCount() - int64_t(kHeaderRecords));
    const int64_t total = std::max<int64_t>(1, records);
    uint8_t* room = nullptr;
    const uint8_t* mapped = nullptr;
    // A large old index is used where it lies, mapped (the file stays open under the index's
    // lock): read, it would be copied into as many megabytes of fresh memory.
    platform::MappedFile file;
    if (records >= kMapFrom &&
        file.Map(index, static_cast<size_t>(records + int64_t(kHeaderRecords)) * kRecordSize)) {
        mapped = table.UseMapped(std::move(file), kHeaderRecords * kRecordSize);
    } else {
        try {
            room = table.Room(static_cast<size_t>(records));
        } catch (const std::bad_alloc&) {
            frame::ThrowInternalError(frame::kNotEnoughMemory);
        }
    }
    int64_t shown = 0;  // the next progress line is for this many files
    const auto showUpTo = [&](int64_t files) {
        for (; shown < files; shown += 500)
            frame::ProgressLine(std::to_string(shown * 100 / total) + "% complete");
    };
    // Below a few blocks of files the threads would cost more than they save.
    const int64_t parts = records < 65536 ? 1 : std::max(1, threads + 1);
    std::vector<OldFilesPart> part(static_cast<size_t>(parts));
    for (int64_t t = 0; t < parts; ++t) {
        part[size_t(t)].from = records * t / parts;
        part[size_t(t)].to = records * (t + 1) / parts;
    }
    // The first stretch is the calling thread's; the files it has read are files for certain.
    SideBySide(part.size(), [&](size_t t) {
        ReadOldFilesPart(old, room, mapped, part[t],
                         t == 0 ? showUpTo : std::function<void(int64_t)>());
    });
    // The files end at the first marker or the end of the file; a read error before that ends
    // the run.
    int64_t files = 0;
    for (const OldFilesPart& p : part) {
        files = p.end;
        if (p.failed) frame::FatalError("Read error");
        if (p.end < p.to) break;
    }
    showUpTo(files);
    table.Keep(static_cast<size_t>(files));
    frame::FreshLine();
    frame::StatusLine(frame::kClose, index.string());
}

// Holds the helpers' look-ups until the table they ask is built; opened on every way out, so
// that no helper waits on a table that will never come. Meanwhile the helpers waiting there take
// part in the work the table's building shares out (Share): no threads are started for it beside
// them.
class TableGate {
  public:
    void Wait() {
        if (open_.load(std::memory_order_acquire)) return;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (open_.load(std::memory_order_relaxed)) return;
            if (job_ && job_->next.load(std::memory_order_relaxed) < job_->units) {
                Job& job = *job_;
                ++job.helpers;
                lock.unlock();
                job.Work(m_);
                lock.lock();
                --job.helpers;
                changed_.notify_all();
                continue;
            }
            changed_.wait(lock);
        }
    }
    // Runs work(0) .. work(units - 1) on this thread and the helpers waiting at the gate; returns
    // when all are done (rethrowing what one of them threw).
    void Share(size_t units, const std::function<void(size_t)>& work) {
        Job job(units, work);
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = &job;
        }
        changed_.notify_all();
        job.Work(m_);
        {
            std::unique_lock<std::mutex> lock(m_);
            changed_.wait(lock, [&] { return job.done == units && job.helpers == 0; });
            job_ = nullptr;
        }
        if (job.error) std::rethrow_exception(job.error);
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_);
            open_.store(true, std::memory_order_release);
        }
        changed_.notify_all();
    }

  private:
    struct Job {
        Job(size_t n, const std::function<void(size_t)>& w) : units(n), work(w) {}
        const size_t units;
        const std::function<void(size_t)>& work;
        std::atomic<size_t> next{0};
        size_t done = 0;           // under the gate's lock
        int helpers = 0;           // helpers inside Work, under the gate's lock
        std::exception_ptr error;  // under the gate's lock
        void Work(std::mutex& m) {
            for (size_t u; (u = next.fetch_add(1, std::memory_order_relaxed)) < units;) {
                std::exception_ptr thrown;
                try {
                    work(u);
                } catch (...) {
                    thrown = std::current_exception();
                }
                std::lock_guard<std::mutex> hold(m);
                ++done;
                if (thrown && !error) error = thrown;
            }
        }
    };
    std::atomic<bool> open_{false};
    std::mutex m_;
    std::condition_variable changed_;
    Job* job_ = nullptr;
};

struct GateOpener {
    TableGate& gate;
    ~GateOpener() { gate.Open(); }
};

// What the pass counted while writing the new index.
struct UpdateCounts {
    double newSum = 0, newVersionSum = 0;
};

// Writes the new index: every entry of the filelist, its state from the old index, then the
// area table and, when there are new files, the totals.
// `noted`: the helpers' look-ups give each entry's note; else it is looked up here.
void WriteNewIndex(FilelistPass& pass, bool noted, const fs::path& index,
                   const OpenedForUpdate& opened, OldFileTable& table, IndexFile& out,
                   UpdateResult& result) {
    AreaRecogniser recogniser;
    const bool userTemplate = LoadAreasHeader(index, recogniser);
    frame::StatusLine(kWrite, out.TemporaryPath().string());
    if (!out.WriteHeader(opened.header, true)) EndWithWriteError(out);

    UpdateCounts counts;
    NewFileLog newLog([](std::string_view line) { frame::WriteLog(line); });
    // The state of an entry from its answer, in file order.
    const auto stateOf = [&](const FileRecord& entry, int64_t size, uint64_t answer) {
        const OldFileTable::Taken found = table.Take(entry.key, entry.fingerprint, answer);
        if (!found.found) {
            counts.newSum += static_cast<double>(size);
            ++result.newFiles;
            newLog.Add(entry.key);
            return uint8_t{kStateNew};
        }
        if (found.newVersion) {
            counts.newVersionSum += static_cast<double>(size);
            ++result.newVersions;
        }
        return found.state;
    };
    // The helpers' answers settle most entries (known files of the same size): the pass
    // appends those without a call. Without helpers each entry is answered here, in order.
    uint64_t guess = 0;  // the answer of the entry before
    const FilelistScan scan = pass.RunInto(
        recogniser, out,
        [&](const FileRecord& entry, int64_t size, uint64_t answer, uint64_t lastSettled) {
            if (!noted)
                answer = guess = table.Answer(entry.key, entry.fingerprint, guess, table.Place());
            if (lastSettled) table.Follow(lastSettled);
            return stateOf(entry, size, answer);
        });
    newLog.Finish();
    // The old index cut short under the mapped table (by another program, in spite of the lock):
    // the answers since are not to be trusted, and the old index stays as it is.
    if (table.CutShort()) frame::FatalError("Read error");
    if (userTemplate) recogniser.UseBuiltIn();
    result.files = scan.files;

    AppendAreaTable(scan, out);
    if (result.newFiles > 0) {
        Totals totals;
        totals.newsFlag = kNewsFromUpdater;
        totals.totalSize = static_cast<double>(scan.totalSize);
        totals.newSize = counts.newSum;
        if (!out.Append(MarkerRecord(kTextTotalsMarker)) || !out.Append(EncodeTotals(totals)) ||
            !out.Append(EncodeNewVersionTotal(counts.newVersionSum)))
            EndWithWriteError(out);
    }
}

// The complete new index reaches the disk and replaces the old one in one step: at no moment is
// there no index. A new index still held in memory is packed from there instead, and replaces
// the old one unpacked only when that fails (the line is the same: it takes the old index's
// place); true then, when its packing is done either way. (One that grew too large for memory
// went on on the disk and is packed from there afterwards, as without PACKPIN's memory form.)
bool ReplaceOldIndex(const UpdateRequest& request, IndexFile& out, const fs::path& index) {
    const fs::path temp = out.TemporaryPath();
    frame::StatusLine(kRename, temp.string() + " to " + index.string());
    bool packedFromMemory = false;
    if (out.InMemory()) {
        if (!out.Flush()) EndWithWriteError(out);
        // The flush itself may take it past its bound, and onto the disk.
        packedFromMemory = out.InMemory();
        if (packedFromMemory && PackedIndex().PackNewFromMemory(out, frame::Config().packPin))
            return true;
    }
    platform::AtomicFile::RenameStep rename;
    if (request.hooks.replace)
        rename = [&](const fs::path& from, const fs::path& to) {
            return request.hooks.replace(from, to) ? platform::FileStatus{}
                                                   : platform::FileStatus{EXDEV};
        };
    if (!out.Commit(rename))
        frame::FatalError("rename file: " + temp.string() + ": " + out.Error().Reason());
    return packedFromMemory;
}

}  // namespace

UpdateResult UpdateFilelist(const UpdateRequest& request) {
    const frame::Settings& settings = frame::Config();
    UpdateResult result;

    // The banner first, as the compiler shows it: an error about the argument comes under it.
    if (request.hooks.banner) request.hooks.banner("BBS filelist update");
    const fs::path filelist = FilelistArgument(request.filelist, request.hooks.chooseFilelist);
    frame::TextReader reader(kReaderBuffer);
    OpenedForUpdate opened;
    if (!OpenForUpdate(request, filelist, reader, opened, result)) return result;
    result.fromConversion = opened.fromConversion;
    const fs::path& index = opened.index;

    // The helpers start on the filelist at once; their look-ups wait for the old files' table.
    OldFileTable table(opened.fromConversion);
    TableGate gate;
    ScanTuning tuning;
    // On one processor the pass has no helpers and the entries are looked up as they come (the
    // table is built by then), without a batch of look-ups in between.
    if (platform::UsableProcessors() > 1)
        tuning.lookUp = [&](const FileKey* const* keys, const uint8_t* fingerprints, size_t count,
                            uint64_t* notes) {
            gate.Wait();
            table.AnswerRun(keys, fingerprints, count, notes);
        };
    FilelistPass pass(reader, settings.spaceToComment, tuning);
    IndexFile out;
    {
        GateOpener opener{gate};
        LoadOldFiles(index, table, pass.Helpers());
        result.oldFiles = static_cast<int64_t>(table.Count());
        frame::StatusLine(frame::kSort, "by name (" + WithThousands(result.oldFiles) + " files)");
        frame::ConsoleWrite("Please wait...");
        // The helpers wait for the table: they build it, with this thread.
        if (pass.Helpers() > 0)
            table.Prepare([&](size_t units, const std::function<void(size_t)>& work) {
                gate.Share(units, work);
            });
        else
            table.Prepare();
        frame::FreshLine();
    }

    // The new index is written under a unique temporary name beside the index, so that the
    // rename replaces it within one directory and two runs never share a temporary; or held in
    // memory when it is packed at once.
    const bool holdInMemory =
        request.packFromMemory && PackedIndex().PacksNewIndex(index, settings.packPin);
    if (!(holdInMemory ? out.CreateInMemory(index) : out.CreateReplacing(index)))
        frame::FatalError("can't create file index: " + out.Error().Reason());
    frame::StatusLine(frame::kCreate, out.TemporaryPath().string());
    WriteNewIndex(pass, static_cast<bool>(tuning.lookUp), index, opened, table, out, result);

    frame::FreshLine();
    if (request.hooks.recordInDatabase)
        request.hooks.recordInDatabase(filelist);
    else
        RecordFilelistInDatabase(filelist);
    frame::StatusLine(frame::kClose, "All files");
    reader.Close();
    if (!ReplaceOldIndex(request, out, index)) {
        if (request.hooks.pack)
            request.hooks.pack();
        else
            PackIndexAfterUse(true);
    }
    if (result.newFiles > 0)
        frame::StatusLine(
            kNew, std::to_string(result.newFiles) + " record" + (result.newFiles > 1 ? "s" : ""));
    frame::ConsoleWrite("\n");
    frame::DoneLine("Filelist updated.");
    frame::WriteLog("Done update");
    result.outcome = UpdateResult::Outcome::Updated;
    return result;
}

}  // namespace tolvane::engine
