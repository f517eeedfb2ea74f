#include "engine/updater.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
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

namespace tolvane::engine {
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Old-file table.

namespace {

// Keys compare byte for byte; as two big-endian numbers that takes two integer compares
// instead of a library call per comparison.
inline uint64_t KeyHigh(const FileKey& k) {
    uint64_t v;
    std::memcpy(&v, k.data(), 8);
    return __builtin_bswap64(v);
}

inline uint32_t KeyLow(const FileKey& k) {
    return uint32_t{static_cast<unsigned char>(k[8])} << 16 |
           uint32_t{static_cast<unsigned char>(k[9])} << 8 | static_cast<unsigned char>(k[10]);
}

inline int CompareKeys(const FileKey& a, const FileKey& b) {
    const uint64_t ha = KeyHigh(a), hb = KeyHigh(b);
    if (ha != hb) return ha < hb ? -1 : 1;
    const uint32_t la = KeyLow(a), lb = KeyLow(b);
    return la == lb ? 0 : la < lb ? -1 : 1;
}

}  // namespace

namespace {

inline uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// Keyed with a value drawn at random for each run: names in a filelist come from outside, and a
// list made to pile its names onto a few slots of a fixed hash would make the update crawl.
inline uint64_t KeyHash(const FileKey& k, uint64_t seed) {
    return Mix(Mix(KeyHigh(k) ^ seed) ^ KeyLow(k) ^ (seed << 29 | seed >> 35));
}

}  // namespace

void OldFileTable::Prepare(int threads) {
    try {
        std::random_device random;
        seed_ = uint64_t{random()} << 32 | random();
    } catch (const std::exception&) {
        seed_ = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    size_t capacity = 16;
    while (capacity < 2 * fileOrder_.size()) capacity *= 2;
    slotBlock_ = platform::LargeBlock(capacity * sizeof(uint64_t));
    mask_ = capacity - 1;
    cursor_ = 0;
    // Below a few blocks of files the threads would cost more than they save.
    const size_t n = fileOrder_.size();
    if (threads <= 0 || n < 65536) {
        InsertRange(0, n, false);
        return;
    }
    const size_t parts = static_cast<size_t>(threads) + 1;
    std::vector<std::thread> workers;
    try {
        for (size_t t = 1; t < parts; ++t)
            workers.emplace_back(
                [this, t, n, parts] { InsertRange(n * t / parts, n * (t + 1) / parts, true); });
    } catch (const std::system_error&) {
        // Fewer threads: the calling thread takes the parts that found none.
        for (size_t t = workers.size() + 1; t < parts; ++t)
            InsertRange(n * t / parts, n * (t + 1) / parts, true);
    }
    InsertRange(0, n / parts, true);
    for (std::thread& w : workers) w.join();
}

// Puts the items from..to into the slots. Shared: other threads insert at the same time, so
// slots are claimed with compare-and-swap and the duplicate marks set atomically. Two items of
// one key probe the same slots, so whichever is placed second has passed the first and marks
// both.
void OldFileTable::InsertRange(size_t from, size_t to, bool shared) {
    uint64_t* const slots = Slots();
    auto markDuplicated = [&](OldFileItem& item) {
        if (shared)
            std::atomic_ref<uint8_t>(item.state).fetch_or(kDuplicated, std::memory_order_relaxed);
        else
            item.state |= kDuplicated;
    };
    auto load = [&](size_t at) {
        return shared ? std::atomic_ref<uint64_t>(slots[at]).load(std::memory_order_relaxed)
                      : slots[at];
    };
    // The slot of an item a little ahead is fetched while this one goes in.
    constexpr size_t kAhead = 16;
    std::array<uint64_t, kAhead> hashes{};
    for (size_t i = from; i < std::min(from + kAhead, to); ++i)
        hashes[i % kAhead] = KeyHash(fileOrder_[i].key, seed_);
    for (size_t i = from; i < to; ++i) {
        const FileKey& key = fileOrder_[i].key;
        const uint64_t h = hashes[i % kAhead];
        if (i + kAhead < to) {
            const uint64_t ahead = KeyHash(fileOrder_[i + kAhead].key, seed_);
            hashes[i % kAhead] = ahead;
            __builtin_prefetch(&slots[static_cast<size_t>(ahead) & mask_], 1);
        }
        const uint64_t tag = h & 0xFFFFFFFF00000000ull;
        const uint64_t mine = tag | (i + 1);
        size_t at = static_cast<size_t>(h) & mask_;
        for (;;) {
            uint64_t slot = load(at);
            if (slot == 0) {
                if (!shared) {
                    slots[at] = mine;
                    break;
                }
                if (std::atomic_ref<uint64_t>(slots[at]).compare_exchange_strong(
                        slot, mine, std::memory_order_relaxed))
                    break;
                // Taken meanwhile: `slot` now holds the item that took it.
            }
            if ((slot & 0xFFFFFFFF00000000ull) == tag) {
                OldFileItem& other = fileOrder_[(slot & 0xFFFFFFFFu) - 1];
                if (CompareKeys(other.key, key) == 0) {
                    markDuplicated(other);
                    markDuplicated(fileOrder_[i]);
                }
            }
            at = (at + 1) & mask_;
        }
    }
}

OldFileTable::Lookup OldFileTable::TakeAt(size_t position) {
    Lookup r;
    const OldFileItem& item = fileOrder_[position];
    r.found = true;
    r.item = item;
    r.duplicated = (item.state & kDuplicated) != 0;
    r.item.state = static_cast<uint8_t>(item.state & ~kDuplicated);
    cursor_ = position + 1;
    return r;
}

OldFileTable::Lookup OldFileTable::Find(const FileKey& key) {
    if (cursor_ < fileOrder_.size() && CompareKeys(fileOrder_[cursor_].key, key) == 0)
        return TakeAt(cursor_);
    if (!slotBlock_.Data()) return {};
    const uint64_t* const slots = Slots();
    // Of a duplicated name's entries: the first not before the expected place, else the first.
    const uint64_t h = KeyHash(key, seed_);
    const uint64_t tag = h & 0xFFFFFFFF00000000ull;
    size_t first = SIZE_MAX, next = SIZE_MAX;
    for (size_t at = static_cast<size_t>(h) & mask_; slots[at] != 0; at = (at + 1) & mask_) {
        if ((slots[at] & 0xFFFFFFFF00000000ull) != tag) continue;
        const size_t position = static_cast<size_t>(slots[at] & 0xFFFFFFFFu) - 1;
        if (CompareKeys(fileOrder_[position].key, key) != 0) continue;
        first = std::min(first, position);
        if (position >= cursor_) next = std::min(next, position);
        if (!(fileOrder_[position].state & kDuplicated)) break;
    }
    if (first == SIZE_MAX) return {};
    return TakeAt(next != SIZE_MAX ? next : first);
}

uint32_t OldFileTable::Probe(const FileKey& key, uint32_t guess) const {
    auto noteOf = [&](size_t position) {
        const uint32_t note = static_cast<uint32_t>(position + 1);
        return fileOrder_[position].state & kDuplicated ? note | kNoteDuplicated : note;
    };
    const size_t follower = guess & ~kNoteDuplicated;  // the position after the guessed one
    if (guess != 0 && follower < fileOrder_.size() &&
        CompareKeys(fileOrder_[follower].key, key) == 0)
        return noteOf(follower);
    if (!slotBlock_.Data()) return 0;
    const uint64_t* const slots = Slots();
    const uint64_t h = KeyHash(key, seed_);
    const uint64_t tag = h & 0xFFFFFFFF00000000ull;
    for (size_t at = static_cast<size_t>(h) & mask_; slots[at] != 0; at = (at + 1) & mask_) {
        if ((slots[at] & 0xFFFFFFFF00000000ull) != tag) continue;
        const size_t position = static_cast<size_t>(slots[at] & 0xFFFFFFFFu) - 1;
        if (CompareKeys(fileOrder_[position].key, key) == 0) return noteOf(position);
    }
    return 0;
}

OldFileTable::Taken OldFileTable::Take(const FileKey& key, uint32_t note) {
    Taken t;
    if (note == 0) return t;
    if (note & kNoteDuplicated) {
        const Lookup found = Find(key);
        t.found = found.found;
        t.duplicated = found.duplicated;
        t.state = found.item.state;
        t.fingerprint = found.item.fingerprint;
        return t;
    }
    const size_t position = note - 1;
    const OldFileItem& item = fileOrder_[position];
    cursor_ = position + 1;
    t.found = true;
    t.state = item.state;  // not duplicated: no marker bit
    t.fingerprint = item.fingerprint;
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

// Reads the old index's file records into the table, with the progress line.
void LoadOldFiles(const fs::path& index, OldFileTable& table) {
    IndexFile old;
    if (!old.OpenRead(index) || !old.Seek(kHeaderRecords)) frame::FatalError("Read error");
    const int64_t total = std::max<int64_t>(1, old.RecordCount() - int64_t(kHeaderRecords));
    try {
        table.Reserve(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        frame::ThrowInternalError(frame::kNotEnoughMemory);
    }
    old.StartBlockReading();
    int64_t read = 0;
    bool marker = false;
    const uint8_t* block = nullptr;
    size_t count = 0;
    while (!marker && old.ReadBlock(block, count)) {
        for (size_t k = 0; k < count; ++k) {
            const uint8_t* rec = block + k * kRecordSize;
            const std::string_view text(reinterpret_cast<const char*>(rec + 1), kTextSize);
            if (text == kTextAreaMarker || text == kTextTotalsMarker) {
                marker = true;
                break;
            }
            if (read % 500 == 0)
                frame::ProgressLine(std::to_string(read * 100 / total) + "% complete");
            OldFileItem item;
            std::memcpy(item.key.data(), rec + 1, kKeySize);
            item.fingerprint = rec[1 + kKeySize];
            // A state byte no writer makes (a damaged index) counts as a known file.
            item.state = rec[0] <= kStateNewVersionSelected ? rec[0] : uint8_t{kStateKnown};
            try {
                table.Add(item);
            } catch (const std::bad_alloc&) {
                frame::ThrowInternalError(frame::kNotEnoughMemory);
            }
            ++read;
        }
    }
    // The end of the file ends the list too (a partial record ignored).
    if (!marker && !old.AtEnd()) frame::FatalError("Read error");
    frame::FreshLine();
    frame::StatusLine(frame::kClose, index.string());
}

// Holds the helpers' look-ups until the table they ask is built; opened on every way out, so
// that no helper waits on a table that will never come.
class TableGate {
  public:
    void Wait() {
        if (open_.load(std::memory_order_acquire)) return;
        std::unique_lock<std::mutex> lock(m_);
        opened_.wait(lock, [&] { return open_.load(std::memory_order_relaxed); });
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_);
            open_.store(true, std::memory_order_release);
        }
        opened_.notify_all();
    }

  private:
    std::atomic<bool> open_{false};
    std::mutex m_;
    std::condition_variable opened_;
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
void WriteNewIndex(FilelistPass& pass, const fs::path& index, const OpenedForUpdate& opened,
                   OldFileTable& table, IndexFile& out, UpdateResult& result) {
    const auto writeError = [&out] { frame::FatalError("Write error: " + out.Error().Reason()); };
    AreaRecogniser recogniser;
    const bool userTemplate = LoadAreasHeader(index, recogniser);
    frame::StatusLine(kWrite, out.TemporaryPath().string());
    if (!out.WriteHeader(opened.header, true)) writeError();

    UpdateCounts counts;
    NewFileLog newLog([](std::string_view line) { frame::WriteLog(line); });
    const FilelistScan scan =
        pass.Run(recogniser, [&](const FileRecord& entry, int64_t size, uint32_t note) {
            FileRecord rec = entry;
            const OldFileTable::Taken found = table.Take(rec.key, note);
            if (found.found) {
                bool newVersion = false;
                rec.state = UpdatedState(found.state, found.fingerprint, rec.fingerprint,
                                         found.duplicated, opened.fromConversion, newVersion);
                if (newVersion) {
                    counts.newVersionSum += static_cast<double>(size);
                    ++result.newVersions;
                }
            } else {
                rec.state = kStateNew;
                counts.newSum += static_cast<double>(size);
                ++result.newFiles;
                newLog.Add(rec.key);
            }
            if (!out.Append(rec)) writeError();
        });
    newLog.Finish();
    if (userTemplate) recogniser.UseBuiltIn();
    result.files = scan.files;

    for (const IndexRecord& r : AreaTableRecords(scan))
        if (!out.Append(r)) writeError();
    if (result.newFiles > 0) {
        Totals totals;
        totals.newsFlag = kNewsFromUpdater;
        totals.totalSize = static_cast<double>(scan.totalSize);
        totals.newSize = counts.newSum;
        if (!out.Append(MarkerRecord(kTextTotalsMarker)) || !out.Append(EncodeTotals(totals)) ||
            !out.Append(EncodeNewVersionTotal(counts.newVersionSum)))
            writeError();
    }
}

// The complete new index reaches the disk and replaces the old one in one step: at no moment is
// there no index.
void ReplaceOldIndex(const UpdateRequest& request, IndexFile& out, const fs::path& index) {
    const fs::path temp = out.TemporaryPath();
    frame::StatusLine(kRename, temp.string() + " to " + index.string());
    platform::AtomicFile::RenameStep rename;
    if (request.hooks.replace)
        rename = [&](const fs::path& from, const fs::path& to) {
            return request.hooks.replace(from, to) ? platform::FileStatus{}
                                                   : platform::FileStatus{EXDEV};
        };
    if (!out.Commit(rename))
        frame::FatalError("rename file: " + temp.string() + ": " + out.Error().Reason());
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
    OldFileTable table;
    TableGate gate;
    ScanTuning tuning;
    tuning.lookUp = [&](const FileKey* const* keys, size_t count, uint32_t* notes) {
        gate.Wait();
        uint32_t guess = 0;
        for (size_t i = 0; i < count; ++i) guess = notes[i] = table.Probe(*keys[i], guess);
    };
    FilelistPass pass(reader, settings.spaceToComment, tuning);
    IndexFile out;
    {
        GateOpener opener{gate};
        LoadOldFiles(index, table);
        result.oldFiles = static_cast<int64_t>(table.Count());
        frame::StatusLine(frame::kSort, "by name (" + WithThousands(result.oldFiles) + " files)");
        frame::ConsoleWrite("Please wait...");
        table.Prepare(pass.Helpers());
        frame::FreshLine();
    }

    // The new index is written under a unique temporary name beside the index, so that the
    // rename replaces it within one directory and two runs never share a temporary.
    if (!out.CreateReplacing(index))
        frame::FatalError("can't create file index: " + out.Error().Reason());
    frame::StatusLine(frame::kCreate, out.TemporaryPath().string());
    WriteNewIndex(pass, index, opened, table, out, result);

    frame::FreshLine();
    if (request.hooks.recordInDatabase)
        request.hooks.recordInDatabase(filelist);
    else
        RecordFilelistInDatabase(filelist);
    frame::StatusLine(frame::kClose, "All files");
    reader.Close();
    ReplaceOldIndex(request, out, index);

    if (request.hooks.pack)
        request.hooks.pack();
    else
        PackIndexAfterUse(true);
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
