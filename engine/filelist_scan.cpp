#include "engine/filelist_scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "engine/index_naming.h"
#include "engine/line_parser.h"
#include "frame/byte_scan.h"
#include "frame/console.h"
#include "platform/sys/system_info.h"
#include "platform/sys/thread.h"

namespace tolvane::engine {

namespace {

// The area being read: its counters until the next banner.
struct OpenArea {
    bool present = false;
    int32_t files = 0;
    int64_t sum = 0;
};

void CloseArea(OpenArea& current, std::vector<AreaInfo>& areas) {
    if (current.present && current.files > 0) {
        AreaInfo& a = areas.back();
        a.hasCounts = true;
        a.fileCount = current.files;
        a.sizeKb = std::trunc(static_cast<double>(current.sum) / 1024.0);
    }
    current.files = 0;
    current.sum = 0;
}

}  // namespace

namespace {

// The key of the first n characters of an upper-cased name column (n <= 12), from the column
// (16 bytes: the 12 of the column and 4 more that are never kept) and the word's dot mask (bit i:
// w[i] is '.'; no bits at or past n), with no searches.
[[gnu::always_inline]] inline FileKey KeyOfColumn(const char (&w)[16], size_t n, uint32_t dots) {
    size_t nameLength = n, extAt = 0, extLength = 0;
    if (dots) {
        // Cut at the fourth character after the first dot; the extension follows the last dot.
        const size_t first = static_cast<size_t>(__builtin_ctz(dots));
        if (n > first + 4) {
            n = first + 4;
            dots &= (uint32_t{1} << n) - 1;
        }
        const size_t last = 31 - static_cast<size_t>(__builtin_clz(dots));
        nameLength = last;
        extAt = last + 1;
        extLength = n - extAt;
    }
    FileKey key;
    if constexpr (std::endian::native == std::endian::little) {
        // The name part as one word: bytes at or past its length become blanks.
        uint64_t name;
        std::memcpy(&name, w, 8);
        // 1 << 8 * length in two shifts: all ones from 8 characters on, with no branch.
        const size_t bytes = std::min<size_t>(nameLength, 8);
        const uint64_t keep = (uint64_t{1} << (4 * bytes) << (4 * bytes)) - 1;
        const uint64_t part = (name & keep) | (uint64_t{0x2020202020202020} & ~keep);
        std::memcpy(key.data(), &part, 8);
        // The extension: the four bytes from it (extAt <= 12), its characters kept and blanks
        // after them (extension lengths vary: masks, not branches).
        uint32_t ext;
        std::memcpy(&ext, w + extAt, 4);
        const uint32_t keepExt = (uint32_t{1} << (8 * extLength)) - 1;
        const uint32_t extPart = (ext & keepExt) | (uint32_t{0x202020} & ~keepExt);
        key[8] = static_cast<char>(extPart);
        key[9] = static_cast<char>(extPart >> 8);
        key[10] = static_cast<char>(extPart >> 16);
    } else {
        for (size_t i = 0; i < 8; ++i) key[i] = i < nameLength ? w[i] : ' ';
        for (size_t i = 0; i < 3; ++i) key[8 + i] = i < extLength ? w[extAt + i] : ' ';
    }
    return key;
}

#if defined(TOLVANE_WIDE_FORMS)
// The same with BMI2 (the pass's wide form): bzhi keeps the characters of each part, whatever
// its length, and the blanks after them come from the same xor before and after.
[[gnu::target("avx2,bmi,bmi2")]] inline FileKey KeyOfColumnWide(const char (&w)[16], size_t n,
                                                                uint32_t dots) {
    size_t nameLength = n, extAt = 0, extLength = 0;
    if (dots) {
        const size_t first = _tzcnt_u32(dots);
        if (n > first + 4) {
            n = first + 4;
            dots = _bzhi_u32(dots, static_cast<unsigned>(n));
        }
        const size_t last = 31 ^ static_cast<size_t>(__builtin_clz(dots));  // bsr
        nameLength = last;
        extAt = last + 1;
        extLength = n - extAt;
    }
    constexpr uint64_t kBlanks = 0x2020202020202020;
    uint64_t name;
    std::memcpy(&name, w, 8);
    // A length of 8 or more keeps all eight (bzhi takes the whole word from 64 bits on).
    const uint64_t part =
        _bzhi_u64(name ^ kBlanks, static_cast<unsigned>(8 * nameLength)) ^ kBlanks;
    uint32_t ext;
    std::memcpy(&ext, w + extAt, 4);
    const uint32_t extPart =
        _bzhi_u32(ext ^ 0x202020u, static_cast<unsigned>(8 * extLength)) ^ 0x202020u;
    FileKey key;
    std::memcpy(key.data(), &part, 8);
    key[8] = static_cast<char>(extPart);
    key[9] = static_cast<char>(extPart >> 8);
    key[10] = static_cast<char>(extPart >> 16);
    return key;
}
#endif

}  // namespace

FileKey EntryKey(std::string_view word) {
    if (word.size() > 12) return MakeFileKey(word);
    char column[16] = {};
    std::memcpy(column, word.data(), word.size());
    uint32_t dots = 0;
    for (size_t i = 0; i < word.size(); ++i) dots |= static_cast<uint32_t>(word[i] == '.') << i;
    return KeyOfColumn(column, word.size(), dots);
}

namespace {

// What the classifying pass leaves for each line.
enum : uint8_t {
    kOther = 0,              // no file entry: the recogniser's
    kEntry = 1,              // a file entry
    kEntryOnceAreaSeen = 2,  // named "BBS": a file entry only after an area was recognised
};

struct ScannedLine {
    int64_t offset = 0;   // the physical line's first byte
    int64_t size = 0;     // entries: the entry's size
    uint32_t length = 0;  // to the reader's position after the line
    uint32_t rawAt = 0;   // lines the recogniser may see: their raw line in the chunk's text
    FileKey key{};        // entries
    uint8_t fingerprint = 0;
    uint8_t kind = kOther;
    uint16_t rawLength = 0;
};

// A stretch of the filelist between two line starts, classified. Each slot has cache lines of its
// own: a helper grows its chunk's vectors line by line while others read and write their slots.
struct alignas(64) Chunk {
    int64_t index = -1;  // the chunk the slot holds
    bool filled = false;
    std::vector<ScannedLine> lines;
    std::string text;                   // the raw lines of the lines the recogniser may see
    std::vector<uint64_t> notes;        // with a look-up: one per entry line, in order
    std::vector<const FileKey*> keys;   // the look-up's keys (pointers into `lines`)
    std::vector<uint8_t> fingerprints;  // and their fingerprints
    bool last = false;                  // the file ended inside the chunk, or a read failed
    bool failed = false;                // a read error after the lines
    bool outOfMemory = false;           // the filling ran out of memory (its buffers are freed)
    std::exception_ptr error;
};

struct ScanPlan {
    int64_t base = 0;  // where the pass begins
    int64_t chunkBytes = 1;
    int64_t chunks = 1;
    unsigned spaceToComment = 0;
    // ScanTuning::lookUp, when set.
    const std::function<void(const FileKey* const*, const uint8_t*, size_t, uint64_t*)>* lookUp =
        nullptr;
    // ScanTuning::beforeFill, when set.
    const std::function<void(int64_t chunk, bool helper)>* beforeFill = nullptr;
};

// The first line start after the line end (LF, CR LF or a lone CR) found first at or after
// `from`. INT64_MAX when no line ends from there to the end of the file, or on a read error
// (then the chunk before reads on to the end and meets the error itself).
int64_t LineStartFrom(const frame::TextReader& reader, int64_t from) {
    char buf[4096];
    for (int64_t at = from;;) {
        const long got = reader.ReadAt(at, buf, sizeof buf);
        if (got <= 0) return INT64_MAX;
        const size_t n = static_cast<size_t>(got);
        const size_t i = frame::FindLineBreak(buf, 0, n);
        if (i < n) {
            const int64_t next = at + static_cast<int64_t>(i) + 1;
            if (buf[i] == '\n') return next;
            char after = 0;
            if (i + 1 < n)
                after = buf[i + 1];
            else if (reader.ReadAt(next, &after, 1) != 1)
                return next;
            return after == '\n' ? next + 1 : next;
        }
        at += got;
    }
}

int64_t ChunkStart(const frame::TextReader& reader, const ScanPlan& plan, int64_t c) {
    if (c <= 0) return plan.base;
    if (c >= plan.chunks) return INT64_MAX;
    return LineStartFrom(reader, plan.base + c * plan.chunkBytes);
}

// What the classifying pass makes of one line: its kind and, for an entry, the size, key and
// fingerprint. Nothing here depends on the lines before: the one test that does (a "BBS" name
// before any area) is left to the caller as kEntryOnceAreaSeen. `kWide`: for the pass alone's
// wide form, which inlines it whole: the wide entry test called directly, the key made with
// BMI2.
template <bool kWide>
[[gnu::always_inline]] inline uint8_t ClassifyLine(std::string_view work, int64_t& size,
                                                   FileKey& key, uint8_t& fingerprint) {
    // Short lines and lines that begin with a blank (description lines) are no entries: no
    // call for them.
    if (work.size() < 13 || work[0] == ' ') return kOther;
    EntryColumns entry;
    if (!(kWide ? line_parser_detail::ReadEntryColumnsWide(work, entry)
                : ReadEntryColumns(work, entry)))
        return kOther;
    size = entry.size;
    fingerprint = entry.fingerprint;
    // The key comes from the name column's word, which the entry test upper-cased.
#if defined(TOLVANE_WIDE_FORMS)
    if constexpr (kWide)
        key = KeyOfColumnWide(entry.upper, entry.nameLength, entry.nameDots);
    else
#endif
        key = KeyOfColumn(entry.upper, entry.nameLength, entry.nameDots);
    return entry.nameLength != 3 || std::memcmp(entry.upper, "BBS", 3) != 0 ? kEntry
                                                                            : kEntryOnceAreaSeen;
}

// Reads and classifies the lines that begin in chunk c (`kWide`: with the line reading's wide
// form, see ClassifyChunkWide).
template <bool kWide>
[[gnu::always_inline]] inline void ClassifyChunkWith(Chunk& chunk, int64_t c,
                                                     frame::TextReader& reader,
                                                     const ScanPlan& plan) {
    chunk.lines.clear();
    chunk.text.clear();
    chunk.last = chunk.failed = false;
    chunk.error = nullptr;
    const int64_t from = ChunkStart(reader, plan, c);
    const int64_t to = c + 1 >= plan.chunks ? INT64_MAX : ChunkStart(reader, plan, c + 1);
    if (from >= to) return;
    if (!reader.Seek(from)) {
        chunk.last = chunk.failed = true;
        return;
    }
    LineReader lines(reader, plan.spaceToComment);
    FilelistLineView line;
    while (reader.Position() < to) {
        if (!lines.ReadWith<kWide>(line)) {
            chunk.last = true;
            chunk.failed = reader.Failed();
            return;
        }
        ScannedLine& s = chunk.lines.emplace_back();
        s.offset = line.offset;
        s.length = static_cast<uint32_t>(reader.Position() - line.offset);
        // The helpers' form calls the entry test through its pointer (not inlined here).
        s.kind = ClassifyLine<false>(line.work, s.size, s.key, s.fingerprint);
        if (s.kind == kEntry) continue;
        s.rawAt = static_cast<uint32_t>(chunk.text.size());
        s.rawLength = static_cast<uint16_t>(line.raw.size());
        chunk.text.append(line.raw);
    }
}

void ClassifyChunk(Chunk& chunk, int64_t c, frame::TextReader& reader, const ScanPlan& plan) {
    ClassifyChunkWith<false>(chunk, c, reader, plan);
}
// The same compiled for AVX2 and BMI2, for processors that have them.
[[gnu::target("avx2,bmi,bmi2")]] void ClassifyChunkWide(Chunk& chunk, int64_t c,
                                                        frame::TextReader& reader,
                                                        const ScanPlan& plan) {
    ClassifyChunkWith<true>(chunk, c, reader, plan);
}

// Classifies chunk c, then hands its entries' keys to the look-up.
void FillChunk(Chunk& chunk, int64_t c, frame::TextReader& reader, const ScanPlan& plan) {
    if (line_parser_detail::WideForms())
        ClassifyChunkWide(chunk, c, reader, plan);
    else
        ClassifyChunk(chunk, c, reader, plan);
    if (!plan.lookUp) return;
    chunk.keys.clear();
    chunk.fingerprints.clear();
    for (const ScannedLine& l : chunk.lines)
        if (l.kind != kOther) {
            chunk.keys.push_back(&l.key);
            chunk.fingerprints.push_back(l.fingerprint);
        }
    chunk.notes.resize(chunk.keys.size());
    if (!chunk.keys.empty())
        (*plan.lookUp)(chunk.keys.data(), chunk.fingerprints.data(), chunk.keys.size(),
                       chunk.notes.data());
}

// Gives back a slot's buffers (short of memory).
void FreeBuffers(Chunk& chunk) {
    std::vector<ScannedLine>().swap(chunk.lines);
    std::string().swap(chunk.text);
    std::vector<uint64_t>().swap(chunk.notes);
    std::vector<const FileKey*>().swap(chunk.keys);
    std::vector<uint8_t>().swap(chunk.fingerprints);
}

void FillCaught(Chunk& chunk, int64_t c, frame::TextReader& reader, const ScanPlan& plan,
                bool helper) {
    chunk.outOfMemory = false;
    try {
        if (plan.beforeFill) (*plan.beforeFill)(c, helper);
        FillChunk(chunk, c, reader, plan);
    } catch (const std::bad_alloc&) {
        chunk.error = std::current_exception();
        chunk.outOfMemory = true;
        FreeBuffers(chunk);
    } catch (...) {
        chunk.error = std::current_exception();
    }
}

constexpr size_t kHelperBuffer = 64 * 1024;  // a helper's reader: a quarter of a chunk
constexpr size_t kHelperStack = 512 * 1024;  // a helper classifies lines: no deep calls

// Chunks classified ahead by helper threads, each with its own reader of the same open file,
// into a ring of slots; the calling thread takes them in order and, rather than wait, fills the
// next unclaimed chunk itself. At most `slots` chunks are held at once, so memory does not grow
// with the filelist. Short of memory there are fewer helpers: a helper that cannot get a chunk
// buffer hands its chunk back to the calling thread and the helpers stop; only when the
// calling thread itself cannot get one, with every other slot freed, does the pass run out of
// memory.
class ChunkPipeline {
  public:
    ChunkPipeline(frame::TextReader& own, const ScanPlan& plan, int helpers)
        : own_(own), plan_(plan), slots_(helpers > 0 ? 2 * static_cast<size_t>(helpers + 1) : 1) {
        // Handing chunks back must not need memory: room for every slot, twice.
        handedBack_.reserve(2 * slots_.size());
        ended_.reserve(static_cast<size_t>(std::max(helpers, 0)));
        try {
            for (int i = 0; i < helpers; ++i) {
                auto reader = std::make_unique<frame::TextReader>(kHelperBuffer);
                if (!reader->OpenSame(own)) break;
                readers_.push_back(std::move(reader));
            }
            for (size_t i = 0; i < readers_.size(); ++i)
                threads_.push_back(std::make_unique<platform::WorkerThread>(
                    [this, i, r = readers_[i].get()] { Help(*r, i); }, kHelperStack));
        } catch (const std::system_error&) {
            // Fewer helpers than asked for: the calling thread does the rest.
        } catch (const std::bad_alloc&) {
        }
    }

    ~ChunkPipeline() { Stop(); }

    // Ends the helpers (a chunk being filled is finished first).
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        room_.notify_all();
        for (auto& t : threads_) t->Join();
        threads_.clear();
    }

    int Helpers() const { return static_cast<int>(threads_.size()); }

    ChunkPipeline(const ChunkPipeline&) = delete;
    ChunkPipeline& operator=(const ChunkPipeline&) = delete;

    // Chunk c, filled; c is the chunk after the last one released.
    Chunk& Take(int64_t c) {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            Chunk& slot = SlotOf(c);
            if (slot.filled && slot.index == c) return slot;
            if (auto back = std::find(handedBack_.begin(), handedBack_.end(), c);
                back != handedBack_.end()) {
                // A helper ran out of memory on it: filled here, with the helper's memory back.
                handedBack_.erase(back);
                lock.unlock();
                JoinEnded();
                FillOwn(c);
                lock.lock();
                continue;
            }
            if (CanClaim()) {
                const int64_t k = claimed_++;
                lock.unlock();
                FillOwn(k);
                lock.lock();
                continue;
            }
            ready_.wait(lock);
        }
    }

    // The caller is done with chunk c: its slot may take a later chunk. Short of memory the
    // slot's buffers go back too.
    void Release(int64_t c) {
        {
            std::lock_guard<std::mutex> lock(m_);
            Chunk& slot = SlotOf(c);
            slot.filled = false;
            if (short_) FreeBuffers(slot);
            taken_ = c + 1;
        }
        room_.notify_all();
    }

  private:
    Chunk& SlotOf(int64_t c) { return slots_[static_cast<size_t>(c) % slots_.size()]; }
    // The next chunk exists and its slot is free (the chunk it held was released).
    bool CanClaim() const {
        return claimed_ < plan_.chunks && claimed_ < taken_ + static_cast<int64_t>(slots_.size());
    }

    // Helper `helper` fills claimed chunk c into its slot (unlocked), then marks it filled for
    // the taker. Short of memory it hands the chunk back instead (false: the helper ends).
    bool HelperFill(int64_t c, frame::TextReader& reader, size_t helper) {
        Chunk& chunk = SlotOf(c);
        FillCaught(chunk, c, reader, plan_, true);
        // Read before the slot is handed on: the taker may reuse it at once.
        const bool outOfMemory = chunk.outOfMemory;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (outOfMemory) {
                // From here on the calling thread reads alone, one chunk at a time.
                short_ = true;
                chunk.error = nullptr;
                handedBack_.push_back(c);
                ended_.push_back(helper);
            } else {
                chunk.index = c;
                chunk.filled = true;
            }
        }
        ready_.notify_all();
        room_.notify_all();
        return !outOfMemory;
    }

    // The calling thread fills chunk c. Short of memory it first stops every helper and frees
    // every other slot (chunks filled ahead are handed back, to be read again in turn), then
    // tries once more.
    void FillOwn(int64_t c) {
        Chunk& chunk = SlotOf(c);
        FillCaught(chunk, c, own_, plan_, false);
        if (chunk.outOfMemory && !threads_.empty()) {
            {
                std::lock_guard<std::mutex> lock(m_);
                short_ = true;
            }
            room_.notify_all();
            for (auto& t : threads_) t->Join();
            {
                std::lock_guard<std::mutex> lock(m_);
                for (Chunk& slot : slots_) {
                    if (&slot == &chunk) continue;
                    if (slot.filled) {
                        handedBack_.push_back(slot.index);
                        slot.filled = false;
                    }
                    FreeBuffers(slot);
                }
            }
            FillCaught(chunk, c, own_, plan_, false);
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            chunk.index = c;
            chunk.filled = true;
        }
        ready_.notify_all();
    }

    void Help(frame::TextReader& reader, size_t index) {
        for (;;) {
            int64_t c;
            {
                std::unique_lock<std::mutex> lock(m_);
                room_.wait(lock, [&] {
                    return stop_ || short_ || claimed_ >= plan_.chunks || CanClaim();
                });
                if (stop_ || short_ || claimed_ >= plan_.chunks) return;
                c = claimed_++;
            }
            if (!HelperFill(c, reader, index)) return;
        }
    }

    // Joins the helpers that ended short of memory, so that their stacks are given back.
    void JoinEnded() {
        std::vector<size_t> ended;
        {
            std::lock_guard<std::mutex> lock(m_);
            ended.swap(ended_);
        }
        for (size_t i : ended) threads_[i]->Join();
    }

    frame::TextReader& own_;
    const ScanPlan plan_;
    std::vector<Chunk> slots_;
    std::vector<std::unique_ptr<frame::TextReader>> readers_;
    std::vector<std::unique_ptr<platform::WorkerThread>> threads_;
    std::mutex m_;
    std::condition_variable ready_, room_;
    int64_t claimed_ = 0;              // chunks handed out
    int64_t taken_ = 0;                // chunks released by the caller
    std::vector<int64_t> handedBack_;  // chunks helpers could not fill for want of memory
    std::vector<size_t> ended_;        // helpers that ended so, not joined yet
    bool short_ = false;               // a helper ran out of memory: no more helping
    bool stop_ = false;
};

constexpr int kMaxHelpers = 4;

int HelperCount(const ScanTuning& tuning, int64_t chunks) {
    int helpers = tuning.helpers;
    if (helpers < 0) {
        const unsigned hw = platform::UsableProcessors();
        helpers = hw > 1 ? static_cast<int>(std::min<unsigned>(hw - 1, kMaxHelpers)) : 0;
    }
    return static_cast<int>(std::min<int64_t>(helpers, chunks - 1));
}

ScanPlan PlanOf(const frame::TextReader& reader, unsigned spaceToComment,
                const ScanTuning& tuning) {
    ScanPlan plan;
    plan.base = reader.Position();
    plan.chunkBytes = std::max<int64_t>(1, tuning.chunkBytes);
    // Only a regular file can be cut: anything else is read straight through as one chunk.
    plan.chunks = reader.Positional()
                      ? std::max<int64_t>(
                            1, (reader.Size() - plan.base + plan.chunkBytes - 1) / plan.chunkBytes)
                      : 1;
    plan.spaceToComment = spaceToComment;
    if (tuning.lookUp) plan.lookUp = &tuning.lookUp;
    if (tuning.beforeFill) plan.beforeFill = &tuning.beforeFill;
    return plan;
}

// The in-order part's state: the areas and their counters, the recogniser, the progress line.
// Both ways of reading (chunks classified ahead, or every line classified as it is read) hand
// each line here in file order.
class InOrder {
  public:
    InOrder(AreaRecogniser& recogniser, const ScanTuning& tuning, int64_t size, int64_t base)
        : recogniser_(recogniser), tuning_(tuning), size_(size), at_(base) {
        scan_.areas.reserve(200);
        if (!tuning_.progress) frame::ProgressLine("0% complete");
    }

    // Every line first: the progress line, every 500 lines. `end` is the reader's position
    // after the line.
    void Line(int64_t end) {
        if (sinceProgress_ >= 500) {
            sinceProgress_ = 0;
            Progress();
        }
        ++sinceProgress_;
        at_ = end;
    }
    // The same for a line that begins where the one before it ended (`start`): the position is
    // only kept where the progress line shows it. EndOfLines gives it after the last line.
    void LineFrom(int64_t start) {
        if (sinceProgress_ >= 500) {
            sinceProgress_ = 0;
            at_ = start;
            Progress();
        }
        ++sinceProgress_;
    }
    void EndOfLines(int64_t end) { at_ = end; }
    // Whether a line of this kind is a file entry here.
    bool IsEntry(uint8_t kind) const {
        return kind == kEntry || (kind == kEntryOnceAreaSeen && areaSeen_);
    }
    // A file entry: its record, for the caller to hand on.
    FileRecord Entry(int64_t offset, int64_t size, const FileKey& key, uint8_t fingerprint) {
        ++current_.files;
        current_.sum += size;
        if (undecided_ && current_.files > 25) detection_ = undecided_ = false;
        scan_.lastFileOffset = offset;
        recogniser_.ClearPrevious();
        FileRecord rec;
        rec.state = kStateNew;
        rec.key = key;
        rec.fingerprint = fingerprint;
        rec.lineOffset = static_cast<int32_t>(offset);
        return rec;
    }
    // Any other line: the recogniser's while detection is on.
    void Other(std::string_view raw, int64_t offset) {
        if (!detection_) {
            recogniser_.ClearPrevious();
            return;
        }
        if (recogniser_.Feed(raw, offset, name_, areaOffset_)) {
            Close();
            AreaInfo a;
            a.offset = static_cast<int32_t>(areaOffset_);
            a.name = name_.substr(0, kAreaNameMax);
            scan_.areas.push_back(std::move(a));
            current_.present = true;
            recogniser_.Acknowledge();
            areaSeen_ = true;
            undecided_ = false;
        }
    }
    // After the last line; a read error is the fatal "read error".
    FilelistScan Finish(bool failed) {
        if (sinceProgress_ >= 500) Progress();
        if (failed) frame::FatalError("read error");
        Close();
        return std::move(scan_);
    }

  private:
    // The area being read ends (or the entries before the first one): its counts join the
    // totals, which are kept per area rather than per entry.
    void Close() {
        scan_.files += current_.files;
        scan_.totalSize += current_.sum;
        CloseArea(current_, scan_.areas);
    }
    // Every 500 lines: never inlined into the loop (it formats the line).
    [[gnu::noinline]] void Progress() {
        if (tuning_.progress) {
            tuning_.progress(at_, !scan_.areas.empty());
            return;
        }
        const int64_t pct = size_ > 0 ? at_ * 100 / size_ : 100;
        frame::ProgressLine(std::to_string(pct) + "% complete" + (scan_.areas.empty() ? "" : "*"));
    }

    AreaRecogniser& recogniser_;
    const ScanTuning& tuning_;
    const int64_t size_;
    FilelistScan scan_;
    OpenArea current_;
    bool detection_ = true;  // off after more than 25 entries without any area
    bool undecided_ = true;  // detection on and no area yet: the entries are counted for it
    bool areaSeen_ = false;
    std::string name_;
    int64_t areaOffset_ = 0;
    unsigned sinceProgress_ = 500;
    int64_t at_;  // the reader's position after the line before
};

// Entries whose records wait for their notes: the look-up takes a batch at a time.
constexpr size_t kLookUpBatch = 512;

// The pass: the plan, the pipeline that starts the helpers, and the in-order part.
struct PassCore {
    PassCore(frame::TextReader& r, unsigned spaceToComment, const ScanTuning& t)
        : reader(r),
          tuning(t),
          plan(PlanOf(r, spaceToComment, tuning)),
          pipeline(r, plan, HelperCount(tuning, plan.chunks)) {}

    // The in-order part: every classified line in file order.
    template <typename OnFile>
    FilelistScan Run(AreaRecogniser& recogniser, const OnFile& onFile);

    frame::TextReader& reader;
    const ScanTuning tuning;  // before plan: the plan points at its look-up
    const ScanPlan plan;
    ChunkPipeline pipeline;

  private:
    // With helpers: the chunks they classified, taken in order.
    template <typename OnFile>
    bool RunChunks(InOrder& order, const OnFile& onFile);
    // Alone: every line classified and taken as it is read, with nothing held in between.
    template <typename OnFile>
    bool RunAlone(InOrder& order, const OnFile& onFile) {
        return RunAloneWith<false>(order, onFile);
    }
    // The same compiled for AVX2 and BMI2 (the line reading's wide form), for processors that
    // have them. Everything it calls is inlined into its loop (the entry test, the key, the
    // append, the recogniser's common line): no call, register saves or results through memory
    // per line.
    template <typename OnFile>
    [[gnu::target("avx2,bmi,bmi2"), gnu::flatten]] bool RunAloneWide(InOrder& order,
                                                                     const OnFile& onFile) {
        return RunAloneWith<true>(order, onFile);
    }
    template <bool kWide, typename OnFile>
    [[gnu::always_inline]] inline bool RunAloneWith(InOrder& order, const OnFile& onFile);
};

}  // namespace

struct FilelistPass::Impl : PassCore {
    using PassCore::PassCore;
};

template <typename OnFile>
FilelistScan PassCore::Run(AreaRecogniser& recogniser, const OnFile& onFile) {
    InOrder order(recogniser, tuning, reader.Size(), plan.base);
    // Alone the chunks would only add a copy of every line; a test of the short-of-memory
    // paths (beforeFill) needs them.
    const bool alone = pipeline.Helpers() == 0 && !plan.beforeFill;
    const bool failed = !alone                            ? RunChunks(order, onFile)
                        : line_parser_detail::WideForms() ? RunAloneWide(order, onFile)
                                                          : RunAlone(order, onFile);
    pipeline.Stop();
    return order.Finish(failed);
}

template <typename OnFile>
bool PassCore::RunChunks(InOrder& order, const OnFile& onFile) {
    for (int64_t c = 0; c < plan.chunks; ++c) {
        Chunk& chunk = pipeline.Take(c);
        if (chunk.error) std::rethrow_exception(chunk.error);
        size_t entry = 0;  // entry lines so far in the chunk: the index of their notes
        for (const ScannedLine& l : chunk.lines) {
            order.Line(l.offset + l.length);
            if (order.IsEntry(l.kind))
                onFile(order.Entry(l.offset, l.size, l.key, l.fingerprint), l.size,
                       plan.lookUp ? chunk.notes[entry] : 0);
            else
                order.Other(std::string_view(chunk.text.data() + l.rawAt, l.rawLength), l.offset);
            entry += l.kind != kOther;
        }
        const bool last = chunk.last;
        const bool failed = chunk.failed;
        pipeline.Release(c);
        if (last) return failed;
    }
    return false;
}

template <bool kWide, typename OnFile>
inline bool PassCore::RunAloneWith(InOrder& order, const OnFile& onFile) {
    // With a look-up the records wait in batches for their notes, in file order.
    struct Waiting {
        FileRecord record;
        int64_t size;
    };
    std::vector<Waiting> waiting;
    std::vector<const FileKey*> keys;
    std::vector<uint8_t> fingerprints;
    std::vector<uint64_t> notes;
    const auto handOn = [&] {
        if (waiting.empty()) return;
        keys.clear();
        fingerprints.clear();
        for (const Waiting& w : waiting) {
            keys.push_back(&w.record.key);
            fingerprints.push_back(w.record.fingerprint);
        }
        notes.resize(keys.size());
        (*plan.lookUp)(keys.data(), fingerprints.data(), keys.size(), notes.data());
        for (size_t i = 0; i < waiting.size(); ++i)
            onFile(waiting[i].record, waiting[i].size, notes[i]);
        waiting.clear();
    };
    if (plan.lookUp) waiting.reserve(kLookUpBatch);

    LineReader lines(reader, plan.spaceToComment);
    LineReader::Cursor cursor;
    FilelistLineView line;
    while (lines.ReadWith<kWide>(line, cursor)) {
        order.LineFrom(line.offset);
        int64_t size = 0;
        FileKey key;
        uint8_t fingerprint = 0;
        // An indented line is no entry: decided from its first bytes, before its end is known
        // (description lines follow entries as the data has it, a guess that often fails).
        const uint8_t kind = cursor.indented
                                 ? uint8_t{kOther}
                                 : ClassifyLine<kWide>(line.work, size, key, fingerprint);
        if (!order.IsEntry(kind)) {
            order.Other(line.raw, line.offset);
            continue;
        }
        const FileRecord rec = order.Entry(line.offset, size, key, fingerprint);
        if (!plan.lookUp) {
            onFile(rec, size, 0);
            continue;
        }
        waiting.push_back({rec, size});
        if (waiting.size() == kLookUpBatch) handOn();
    }
    order.EndOfLines(lines.EndOfLines());
    handOn();
    return reader.Failed();
}

FilelistPass::FilelistPass(frame::TextReader& reader, unsigned spaceToComment,
                           const ScanTuning& tuning)
    : impl_(std::make_unique<Impl>(reader, spaceToComment, tuning)) {}

FilelistPass::~FilelistPass() = default;

int FilelistPass::Helpers() const {
    return impl_->pipeline.Helpers();
}

FilelistScan FilelistPass::RunInto(AreaRecogniser& recogniser, IndexFile& out,
                                   const StateOf& stateOf) {
    uint64_t lastSettled = 0;
    // Inside the in-order loop, as the compiler's append is (left to itself the compiler calls
    // it once per entry).
    const auto take = [&](const FileRecord& entry, int64_t size, uint64_t note)
        __attribute__((always_inline)) {
        FileRecord record = entry;
        if (note & kNoteStateGiven) {
            record.state = static_cast<uint8_t>(note >> kNoteStateShift);
            lastSettled = note;
        } else {
            record.state = stateOf(entry, size, note, lastSettled);
            lastSettled = 0;
        }
        if (!out.Append(record)) EndWithWriteError(out);
    };
    return impl_->Run(recogniser, take);
}

void EndWithWriteError(const IndexFile& out) {
    frame::FatalError("Write error: " + out.Error().Reason());
}

FilelistScan ScanFilelist(frame::TextReader& reader, AreaRecogniser& recogniser,
                          unsigned spaceToComment,
                          const std::function<void(const FileRecord& record, int64_t size)>& onFile,
                          const ScanTuning& tuning) {
    PassCore pass(reader, spaceToComment, tuning);
    return pass.Run(recogniser, [&](const FileRecord& record, int64_t size, uint64_t) {
        onFile(record, size);
    });
}

FilelistScan ScanFilelistInto(frame::TextReader& reader, AreaRecogniser& recogniser,
                              unsigned spaceToComment, IndexFile& out, const ScanTuning& tuning) {
    PassCore pass(reader, spaceToComment, tuning);
    return pass.Run(recogniser, [&](const FileRecord& record, int64_t, uint64_t) {
        if (!out.Append(record)) EndWithWriteError(out);
    });
}

bool LoadAreasHeader(const std::filesystem::path& index, AreaRecogniser& recogniser) {
    const std::filesystem::path hdr = AreasHeaderPath(index);
    if (hdr.empty()) return false;
    frame::StatusLine(frame::kLoad, "areas header file");
    AreaTemplate t;
    if (!LoadUserTemplate(hdr, t)) return false;
    recogniser.UseUserTemplate(std::move(t));
    return true;
}

int64_t AppendAreaTable(const FilelistScan& scan, IndexFile& out) {
    if (scan.areas.empty()) return 0;
    // Straight into the index: a list of them first would be a megabyte of fresh memory for
    // ten thousand areas.
    if (!out.Append(MarkerRecord(kTextAreaMarker))) EndWithWriteError(out);
    int64_t stored = 0;
    for (const AreaInfo& a : scan.areas) {
        if (a.offset >= scan.lastFileOffset) continue;
        const auto image = EncodeAreaImage(a);
        for (size_t i = 0; i < kAreaImageRecords; ++i)
            if (!out.Append(IndexRecord::Decode(image.data() + i * kRecordSize)))
                EndWithWriteError(out);
        ++stored;
    }
    return stored;
}

}  // namespace tolvane::engine
