#include "engine/updater.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <system_error>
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

void OldFileTable::Prepare() {
    try {
        std::random_device random;
        seed_ = uint64_t{random()} << 32 | random();
    } catch (const std::exception&) {
        seed_ = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    size_t capacity = 16;
    while (capacity < 2 * fileOrder_.size()) capacity *= 2;
    slots_.assign(capacity, 0);
    mask_ = capacity - 1;
    // The slot of an item a little ahead is fetched while this one goes in.
    constexpr size_t kAhead = 16;
    std::array<uint64_t, kAhead> hashes{};
    for (size_t i = 0; i < std::min(kAhead, fileOrder_.size()); ++i)
        hashes[i] = KeyHash(fileOrder_[i].key, seed_);
    for (size_t i = 0; i < fileOrder_.size(); ++i) {
        const FileKey& key = fileOrder_[i].key;
        const uint64_t h = hashes[i % kAhead];
        if (i + kAhead < fileOrder_.size()) {
            const uint64_t ahead = KeyHash(fileOrder_[i + kAhead].key, seed_);
            hashes[i % kAhead] = ahead;
            __builtin_prefetch(&slots_[static_cast<size_t>(ahead) & mask_], 1);
        }
        const uint64_t tag = h & 0xFFFFFFFF00000000ull;
        size_t at = static_cast<size_t>(h) & mask_;
        while (slots_[at] != 0) {
            if ((slots_[at] & 0xFFFFFFFF00000000ull) == tag) {
                OldFileItem& other = fileOrder_[(slots_[at] & 0xFFFFFFFFu) - 1];
                if (CompareKeys(other.key, key) == 0) {
                    other.state |= kDuplicated;
                    fileOrder_[i].state |= kDuplicated;
                }
            }
            at = (at + 1) & mask_;
        }
        slots_[at] = tag | (i + 1);
    }
    cursor_ = 0;
}

OldFileTable::Lookup OldFileTable::Find(const FileKey& key) {
    Lookup r;
    auto take = [&](size_t position) {
        const OldFileItem& item = fileOrder_[position];
        r.found = true;
        r.item = item;
        r.duplicated = (item.state & kDuplicated) != 0;
        r.item.state = static_cast<uint8_t>(item.state & ~kDuplicated);
        cursor_ = position + 1;
    };
    if (cursor_ < fileOrder_.size() && CompareKeys(fileOrder_[cursor_].key, key) == 0) {
        take(cursor_);
        return r;
    }
    if (slots_.empty()) return r;
    // Of a duplicated name's entries: the first not before the expected place, else the first.
    const uint64_t h = KeyHash(key, seed_);
    const uint64_t tag = h & 0xFFFFFFFF00000000ull;
    size_t first = SIZE_MAX, next = SIZE_MAX;
    for (size_t at = static_cast<size_t>(h) & mask_; slots_[at] != 0; at = (at + 1) & mask_) {
        if ((slots_[at] & 0xFFFFFFFF00000000ull) != tag) continue;
        const size_t position = static_cast<size_t>(slots_[at] & 0xFFFFFFFFu) - 1;
        if (CompareKeys(fileOrder_[position].key, key) != 0) continue;
        first = std::min(first, position);
        if (position >= cursor_) next = std::min(next, position);
        if (!(fileOrder_[position].state & kDuplicated)) break;
    }
    if (first == SIZE_MAX) return r;
    take(next != SIZE_MAX ? next : first);
    return r;
}

uint8_t UpdatedState(const OldFileItem& old, uint8_t newFingerprint, bool duplicated,
                     bool fromConversion, bool* newVersion) {
    uint8_t state = CarryOverState(old.state);
    const bool changed = newFingerprint != old.fingerprint && !duplicated && !fromConversion;
    if (changed) state = MarkNewVersionState(state);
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

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    const size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b);
}

bool HasPinExtension(const fs::path& p) {
    return frame::LowerCase(p.extension().string()) == ".pin";
}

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

}  // namespace

UpdateResult UpdateFilelist(const UpdateRequest& request) {
    const frame::Settings& settings = frame::Config();
    const bool interactive = request.modeLetter == 'u';
    UpdateResult result;

    std::string given = Trimmed(request.filelist.string());
    if (given.empty() && request.hooks.chooseFilelist)
        given = Trimmed(request.hooks.chooseFilelist());
    if (given.empty() || HasPinExtension(given))
        frame::FatalError("filelist name argument missing");
    std::error_code ec;
    fs::path filelist = fs::absolute(fs::path(given), ec);
    if (ec) filelist = given;

    int conversions = 0;
    bool fromConversion = false;
    fs::path index;
    IndexHeader header;
    FilelistStamp stamp;
    frame::TextReader reader(kReaderBuffer);
    IndexFile old;
    std::shared_ptr<IndexLock> lock;

    // Opening; starts again after an index conversion.
    for (;;) {
        if (request.hooks.banner) request.hooks.banner("BBS filelist update");
        frame::WriteLog("Update file: " + filelist.string());
        if (!CanBeFilelist(filelist)) NotARegularFile(filelist);
        if (!reader.Open(filelist)) frame::FatalError("source filelist name not found");
        if (reader.Size() > kMaxFilelistSize)
            frame::FatalError(
                filelist.string() +
                " is 2 GiB or larger: line offsets in an index cannot reach past 2 GiB");

        frame::StatusLine(frame::kOpen, filelist.string());
        index = request.hooks.findIndex ? request.hooks.findIndex(filelist)
                                        : FindOrUnpackIndex(filelist);
        result.index = index;
        if (!lock || !lock->Holds()) lock = LockIndexOrEnd(index);  // a second run waits or stops
        // An index that is there but cannot be read is an error, never taken for a missing one
        // (compiling anew would drop every mark and selection).
        if (!old.OpenRead(index) && old.Error().error != ENOENT)
            frame::FatalError(UnreadableIndexMessage(index, old.Error()));
        if (!old.IsOpen() || old.RecordCount() <= static_cast<int64_t>(kHeaderRecords)) {
            old.Close();
            reader.Close();
            RunCompiler(request, filelist, index);
            result.outcome = UpdateResult::Outcome::Compiled;
            return result;
        }
        frame::StatusLine(frame::kOpen, index.string());
        frame::StatusLine(frame::kRead, index.string());
        if (!StampOfFile(filelist, stamp)) frame::FatalError("source filelist name not found");

        IndexRecord r0;
        if (!old.ReadNext(r0)) frame::FatalError("Read error");
        if (r0.kind == kKindIndex && r0.TextIs(kTextOldFormat)) {
            old.Close();
            reader.Close();
            if (++conversions > 1) frame::FatalError("internal error");
            ConvertOldIndex(index);
            continue;
        }
        if (r0.kind != kKindIndex && r0.kind != kKindConverted)
            frame::FatalError(NotIndexMessage(index));
        // An index just converted from the older format: its fingerprints are not reliable.
        // Record 0 of the old index is left as it is: the new index is written with kind 42, and
        // an update that does not finish leaves the old index exactly as it was.
        fromConversion = r0.kind == kKindConverted;
        IndexRecord r1;
        if (!old.ReadNext(r1)) frame::FatalError("Read error");
        if (!r0.TextIs(kTextComplete) || !r1.TextIs(kTextPacked))
            frame::FatalError(NotIndexMessage(index));
        header.lineMode = r1.kind;
        header.filelistSize = static_cast<int32_t>(stamp.size);
        header.filelistDateTime = stamp.dosDateTime;
        const bool current = r0.value == static_cast<int32_t>(stamp.size) &&
                             static_cast<uint32_t>(r1.value) == stamp.dosDateTime;
        if (current) {
            const bool reset = interactive && request.hooks.askReset && request.hooks.askReset();
            if (!reset) {
                frame::StatusLine(frame::kClose, "All files");
                frame::NothingToDo();
                result.outcome = UpdateResult::Outcome::NothingToDo;
                return result;
            }
        }
        break;
    }
    result.fromConversion = fromConversion;

    // Loading the old index.
    IndexRecord r2, r3;
    if (!old.ReadNext(r2) || !old.ReadNext(r3)) frame::FatalError("Read error");
    header.address = DecodeAddress(r2, r3);
    OldFileTable table;
    {
        const int64_t total = std::max<int64_t>(1, old.RecordCount() - int64_t(kHeaderRecords));
        try {
            table.Reserve(static_cast<size_t>(total));
        } catch (const std::bad_alloc&) {
            frame::ThrowInternalError(frame::kNotEnoughMemory);
        }
        // The file records are taken straight from blocks of kBlockRecords records.
        platform::File in;
        if (!in.Open(index, platform::File::Access::kRead)) frame::FatalError("Read error");
        std::vector<uint8_t> block(kBlockRecords * kRecordSize);
        int64_t offset = static_cast<int64_t>(kHeaderRecords * kRecordSize);
        int64_t read = 0;
        bool done = false, failed = false;
        while (!done) {
            size_t filled = 0;
            if (!in.ReadAt(offset, block.data(), block.size(), filled)) failed = true;
            const size_t records = filled / kRecordSize;
            if (filled < block.size())
                done = true;  // the end of the file (a partial record ignored)
            offset += static_cast<int64_t>(records * kRecordSize);
            for (size_t k = 0; k < records; ++k) {
                const uint8_t* rec = block.data() + k * kRecordSize;
                const std::string_view text(reinterpret_cast<const char*>(rec + 1), kTextSize);
                if (text == kTextAreaMarker || text == kTextTotalsMarker) {
                    done = true;
                    break;
                }
                if (read % 500 == 0)
                    frame::ProgressLine(std::to_string(read * 100 / total) + "% complete");
                OldFileItem item;
                std::memcpy(item.key.data(), rec + 1, kKeySize);
                item.fingerprint = rec[12];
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
        if (failed) frame::FatalError("Read error");
    }
    frame::FreshLine();
    frame::StatusLine(frame::kClose, index.string());
    old.Close();
    result.oldFiles = static_cast<int64_t>(table.Count());
    frame::StatusLine(frame::kSort, "by name (" + WithThousands(result.oldFiles) + " files)");
    frame::ConsoleWrite("Please wait...");
    table.Prepare();
    frame::FreshLine();

    // Writing the new index under a unique temporary name beside the index, so that the rename
    // replaces it within one directory and two runs never share a temporary.
    IndexFile out;
    if (!out.CreateReplacing(index))
        frame::FatalError("can't create file index: " + out.Error().Reason());
    const fs::path temp = out.TemporaryPath();
    frame::StatusLine(frame::kCreate, temp.string());
    const auto writeError = [&out] { frame::FatalError("Write error: " + out.Error().Reason()); };
    AreaRecogniser recogniser;
    const bool userTemplate = LoadAreasHeader(index, recogniser);
    frame::StatusLine(kWrite, temp.string());
    if (!out.WriteHeader(header, true)) writeError();

    double newSum = 0, newVersionSum = 0;
    int64_t written = 0;
    NewFileLog newLog([](std::string_view line) { frame::WriteLog(line); });
    const FilelistScan scan = ScanFilelist(
        reader, recogniser, settings.spaceToComment, [&](const FileRecord& entry, int64_t size) {
            FileRecord rec = entry;
            const OldFileTable::Lookup found = table.Find(rec.key);
            if (found.found) {
                bool newVersion = false;
                rec.state = UpdatedState(found.item, rec.fingerprint, found.duplicated,
                                         fromConversion, &newVersion);
                if (newVersion) {
                    newVersionSum += static_cast<double>(size);
                    ++result.newVersions;
                }
            } else {
                rec.state = kStateNew;
                newSum += static_cast<double>(size);
                ++result.newFiles;
                newLog.Add(rec.key);
            }
            if (!out.Append(rec)) writeError();
            // Write-back starts while the file grows, so that the final flush waits less.
            if (++written % 65536 == 0) out.StartWriteBack();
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
        totals.newSize = newSum;
        if (!out.Append(MarkerRecord(kTextTotalsMarker)) || !out.Append(EncodeTotals(totals)) ||
            !out.Append(EncodeNewVersionTotal(newVersionSum)))
            writeError();
    }

    frame::FreshLine();
    if (request.hooks.recordInDatabase)
        request.hooks.recordInDatabase(filelist);
    else
        RecordFilelistInDatabase(filelist);
    frame::StatusLine(frame::kClose, "All files");
    reader.Close();

    // The complete new index reaches the disk and replaces the old one in one step: at no
    // moment is there no index.
    frame::StatusLine(kRename, temp.string() + " to " + index.string());
    platform::AtomicFile::RenameStep rename;
    if (request.hooks.replace)
        rename = [&](const fs::path& from, const fs::path& to) {
            return request.hooks.replace(from, to) ? platform::FileStatus{}
                                                   : platform::FileStatus{EXDEV};
        };
    if (!out.Commit(rename))
        frame::FatalError("rename file: " + temp.string() + ": " + out.Error().Reason());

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
