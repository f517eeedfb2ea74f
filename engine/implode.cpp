#include "engine/implode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/sys/large_block.h"
#include "platform/sys/system_info.h"

namespace tolvane::engine {

namespace {

constexpr size_t kOutFlush = 64 * 1024;
constexpr int kLiteralPrice = 9;

// The match finder: the latest places of each 4-byte hash chained (up to kMaxChain looked at, or
// kLazyChain when looking one byte further for a longer copy), and the latest place of each
// 3-byte hash and of each byte pair for the short copies.
constexpr int kHash4Bits = 14;
// 15 bits for the 3-byte hash (12 before): fewer other 3-byte strings in a slot, so more places
// are told at once to start no copy, and more 3-byte copies are found (the generated index packs
// 0.16% smaller, the corpus index 0.36%).
constexpr int kHash3Bits = 15;
constexpr int kMaxChain = 6;
constexpr int kLazyChain = 3;
constexpr int kNiceLength = 64;  // a copy this long is taken without looking further

// Length symbol of a copy length (2..519).
int LengthSymbol(int length) {
    if (length == 2) return 1;
    if (length == 3) return 0;
    if (length <= 9) return length - 2;
    int s = 8;
    while (s + 1 < dcl::kLengthSymbols && dcl::kLengthBase[s + 1] <= length) ++s;
    return s;
}

// The bits of a copy, as they go into the stream: per length the flag bit, the length code and
// its extra bits; per distance symbol its code.
struct CopyCodes {
    struct Code {
        uint32_t bits = 0;
        uint8_t count = 0;
    };
    std::array<Code, dcl::kEndLength + 1> length{};
    std::array<Code, dcl::kDistanceSymbols> distance{};
};

const CopyCodes& Codes() {
    static const CopyCodes codes = [] {
        CopyCodes c;
        for (int len = dcl::kMinMatch; len <= dcl::kEndLength; ++len) {
            const int s = LengthSymbol(len);
            const auto& lc = dcl::LengthCodes()[s];
            const uint32_t extra = static_cast<uint32_t>(len - dcl::kLengthBase[s]);
            c.length[len] = {1u | uint32_t{lc.streamBits} << 1 | extra << (1 + lc.length),
                             static_cast<uint8_t>(1 + lc.length + dcl::kLengthExtra[s])};
        }
        for (int s = 0; s < dcl::kDistanceSymbols; ++s)
            c.distance[s] = {dcl::DistanceCodes()[s].streamBits, dcl::DistanceCodes()[s].length};
        return c;
    }();
    return codes;
}

// A stretch of the input encoded on its own: copies reach back into the dictionary before it (up
// to dictSize bytes of the input before the segment) but never past its end. The input is cut
// into segments of a fixed size, so the stream is the same whatever number of threads encodes
// them; the segments' bits are joined in order.
constexpr size_t kSegment = 256 * 1024;
constexpr int kMaxThreads = 8;

// Bits of one segment: whole bytes in bytes[0, used), then bitCount (< 8) bits in bitBuf.
struct SegmentBits {
    std::vector<uint8_t> bytes;
    size_t used = 0;
    uint64_t bitBuf = 0;
    int bitCount = 0;
};

// Writes the bits of a segment: whole bytes at `at`, fewer than eight bits waiting. Its state is
// kept apart from the SegmentBits (in registers while a segment is encoded; SegmentBits of
// segments that other threads encode may share a cache line) and handed back by Finish.
class BitWriter {
  public:
    // Makes room for the most `inputBytes` can take (nine bits a byte) and the eight bytes that
    // Put writes at a time.
    BitWriter(SegmentBits& out, size_t inputBytes) : out_(out) {
        const size_t most = inputBytes + inputBytes / 8 + 32;
        if (out.bytes.size() < most) out.bytes.resize(most);
        at_ = out.bytes.data();
    }

    // n <= 32.
    void Put(uint32_t value, int n) {
        bitBuf_ |= uint64_t{value} << bitCount_;
        bitCount_ += n;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at_, &bitBuf_, 8);
        } else {
            for (int i = 0; i < 5; ++i) at_[i] = static_cast<uint8_t>(bitBuf_ >> (8 * i));
        }
        const int whole = bitCount_ >> 3;
        at_ += whole;
        bitBuf_ >>= 8 * whole;
        bitCount_ &= 7;
    }

    void Finish() {
        out_.used = static_cast<size_t>(at_ - out_.bytes.data());
        out_.bitBuf = bitBuf_;
        out_.bitCount = bitCount_;
    }

  private:
    SegmentBits& out_;
    uint8_t* at_;
    uint64_t bitBuf_ = 0;
    int bitCount_ = 0;
};

void PutCopy(BitWriter& out, const CopyCodes& codes, int length, int32_t distance, int dictBits) {
    const CopyCodes::Code lc = codes.length[static_cast<size_t>(length)];
    if (length == dcl::kEndLength) {
        out.Put(lc.bits, lc.count);
        return;
    }
    // The length's bits (at most 16) and the distance's (at most 14) in one go.
    const int lowBits = length == 2 ? 2 : dictBits;
    const uint32_t d = static_cast<uint32_t>(distance - 1);
    const CopyCodes::Code dc = codes.distance[d >> lowBits];
    const uint32_t distanceBits = dc.bits | (d & ((1u << lowBits) - 1)) << dc.count;
    out.Put(lc.bits | distanceBits << lc.count, lc.count + dc.count + lowBits);
}

// The match finder of one segment. What the tables hold when a place p is looked at does not
// depend on the choices of the encoder: every place before p, and nothing after. So the places go
// into the tables in a pass of their own that runs a stretch ahead of the encoder (kAhead places
// at most): for each place it notes what its own look-up would have found (the latest earlier
// place of its byte pair and of its 3-byte slot) before it goes in, and its chain of earlier
// places of the same four bytes starts at its own link. The table loads of that pass do not wait
// on one another or on a choice; the encoder reads what it needs from the notes. The tables and
// bounds are fields of a local object of the encoder's loop (they stay in registers: no store into
// the tables can change them). Positions are offsets into the caller's buffer, which holds the
// dictionary before the segment.
struct MatchFinder {
    static constexpr int32_t kNoPosition = INT32_MIN / 2;
    // The pass runs at most this far ahead of the place being decided (pos + 1). The chain links
    // are kept for twice the dictionary, so no link of a place within the dictionary is written
    // over by a place the pass has reached.
    static constexpr int32_t kAhead = 2048;
    static constexpr size_t kLinks = 2 * dcl::kMaxDictionary;
    // The notes of the places from pos - kAhead on.
    static constexpr size_t kNotes = 2 * kAhead;

    struct Match {
        int length = 0;
        int32_t distance = 0;
    };

    // What a place's look-up found.
    struct Note {
        int32_t pair;   // the latest earlier place of its first two bytes
        int32_t three;  // of its 3-byte slot
    };

    const uint8_t* data;
    // The tables lie one after the other from `base` (one register for all of them): the latest
    // place of each 4-byte slot, the chain links, the latest place of each 3-byte slot and of
    // each byte pair, the notes.
    static constexpr size_t kHead4 = size_t{1} << kHash4Bits;
    static constexpr size_t kHead3 = size_t{1} << kHash3Bits;
    static constexpr size_t kHead2 = size_t{1} << 16;
    static constexpr size_t kPrevAt = kHead4;
    static constexpr size_t kHead3At = kPrevAt + kLinks;
    static constexpr size_t kHead2At = kHead3At + kHead3;
    static constexpr size_t kNotesAt = kHead2At + kHead2;
    static constexpr size_t kWords = kNotesAt + kNotes * sizeof(Note) / sizeof(int32_t);
    int32_t* base;
    int32_t* Head4() const { return base; }
    int32_t* Prev() const { return base + kPrevAt; }
    int32_t* Head3() const { return base + kHead3At; }
    int32_t* Head2() const { return base + kHead2At; }
    Note* Notes() const { return reinterpret_cast<Note*>(base + kNotesAt); }
    uint32_t reach;    // the dictionary's size: a distance of 1..reach stays inside
    int32_t end;       // the end of the segment
    int32_t inserted;  // positions below this are in the tables

    static uint32_t Load4(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
        return v;
    }
    // Slots of the first four, three and two bytes of v (the bytes in stream order from the
    // lowest).
    static uint32_t Slot4(uint32_t v) { return (v * 2654435761u) >> (32 - kHash4Bits); }
    static uint32_t Slot3(uint32_t v) { return ((v << 8) * 2654435761u) >> (32 - kHash3Bits); }
    static uint32_t Slot2(uint32_t v) { return v & 0xFFFF; }
    static uint32_t Link(int32_t p) { return static_cast<uint32_t>(p) & (kLinks - 1); }
    static size_t NoteOf(int32_t p) { return static_cast<uint32_t>(p) & (kNotes - 1); }
    bool Near(int32_t p, int32_t c) const { return static_cast<uint32_t>(p - c) - 1 < reach; }

    // How many bytes of a and b agree, at most maxLen.
    static int MatchLength(const uint8_t* a, const uint8_t* b, int maxLen) {
        int len = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; len + 8 <= maxLen; len += 8) {
                uint64_t x, y;
                std::memcpy(&x, a + len, 8);
                std::memcpy(&y, b + len, 8);
                if (x != y) return len + std::countr_zero(x ^ y) / 8;
            }
        }
        while (len < maxLen && a[len] == b[len]) ++len;
        return len;
    }

    // Puts every place below p into the tables, noting first what each one's own look-up finds. No
    // copy can start at a place, four bytes before the end or more, whose pair does not occur
    // within the dictionary, or only farther than a two-byte copy reaches while no three bytes of
    // its slot are within it (then neither are four).
    void InsertUpTo(int32_t p) {
        int32_t q = inserted;
        if (q >= p) return;
        const int32_t fast = std::min(p, end - 3);
        for (; q < fast; ++q) {
            const uint32_t v = Load4(data + q);
            const uint32_t s4 = Slot4(v);
            const uint32_t s3 = Slot3(v);
            const uint32_t s2 = Slot2(v);
            Notes()[NoteOf(q)] = {Head2()[s2], Head3()[s3]};
            Prev()[Link(q)] = Head4()[s4];
            Head4()[s4] = q;
            Head3()[s3] = q;
            Head2()[s2] = q;
        }
        for (; q < p; ++q) {
            const uint32_t v = uint32_t{data[q]} | (q + 1 < end ? uint32_t{data[q + 1]} << 8 : 0) |
                               (q + 2 < end ? uint32_t{data[q + 2]} << 16 : 0);
            Notes()[NoteOf(q)] = {Head2()[Slot2(v)], Head3()[Slot3(v)]};
            if (q + 2 < end) Head3()[Slot3(v)] = q;
            if (q + 1 < end) Head2()[Slot2(v)] = q;
        }
        inserted = q;
    }

    // Keeps the pass ahead of the encoder: every place up to p (the place being decided plus one)
    // is in the tables, and the pass goes at most kAhead places further.
    void InsertAhead(int32_t p) {
        while (inserted <= p && inserted < end) InsertUpTo(std::min(inserted + kAhead, end));
    }

    // True when no copy can start at p (four bytes before the end or more); Find would give
    // length 0 then. p is in the tables.
    bool NoCopyAt(int32_t p) const {
        const Note note = Notes()[NoteOf(p)];
        const uint32_t d2 = static_cast<uint32_t>(p - note.pair);
        // Both places are in the note: one branch on the whole test rather than one per part
        // (each part alone is hard to foresee; 6-9% less time).
        return !((d2 - 1 < reach) & ((d2 <= dcl::kMaxLen2Distance) | Near(p, note.three)));
    }

    // Best copy at p longer than atLeast bytes: the longest within the dictionary, the nearest
    // among equally long ones, looking at up to maxChain earlier places of the same four bytes;
    // length 0 when there is none. p is in the tables.
    Match Find(int32_t p, int atLeast, int maxChain) const {
        Match best;
        const int32_t avail = end - p;
        const int maxLen = std::min<int32_t>(avail, dcl::kMaxMatch);
        if (maxLen <= atLeast) return best;  // atLeast >= 1: also when fewer than 2 bytes are left
        const uint8_t* cur = data + p;
        const Note note = Notes()[NoteOf(p)];
        int bestLen = atLeast;
        uint32_t bestDistance = 0;
        if (avail >= 4) {
            // The chain of p's four bytes goes on from p's own link.
            int32_t c = Prev()[Link(p)];
            for (int steps = maxChain;;) {
                const uint32_t d = static_cast<uint32_t>(p - c);
                if (d - 1 >= reach) break;
                // The next place loads while this one is measured.
                const int32_t next = Prev()[Link(c)];
                const uint8_t* cand = data + c;
                if (cand[bestLen] == cur[bestLen]) {
                    const int len = MatchLength(cand, cur, maxLen);
                    if (len > bestLen && (len >= 3 || d <= dcl::kMaxLen2Distance)) {
                        bestLen = len;
                        bestDistance = d;
                        if (len >= kNiceLength || len == maxLen) break;
                    }
                }
                if (--steps == 0) break;
                c = next;
            }
        }
        if (bestLen < 3 && avail >= 3) {
            const int32_t c = note.three;
            if (Near(p, c)) {
                const int len = MatchLength(data + c, cur, maxLen);
                if (len >= 3 && len > bestLen) {
                    bestLen = len;
                    bestDistance = static_cast<uint32_t>(p - c);
                }
            }
        }
        if (bestLen < 2) {
            const uint32_t d = static_cast<uint32_t>(p - note.pair);
            if (d - 1 < dcl::kMaxLen2Distance) {
                bestLen = 2;
                bestDistance = d;
            }
        }
        if (bestLen <= atLeast) return best;
        best.length = bestLen;
        best.distance = static_cast<int32_t>(bestDistance);
        return best;
    }
};

// The encoder of one segment, with its tables.
class SegmentEncoder {
  public:
    explicit SegmentEncoder(int dictBits) : dictBits_(dictBits), codes_(Codes()) {}

    // Encodes data[from, to); data[from - history, from) is the dictionary.
    void Encode(const uint8_t* data, int32_t history, int32_t from, int32_t to, SegmentBits& bits) {
        using Match = MatchFinder::Match;
        using F = MatchFinder;
        int32_t* const tables = static_cast<int32_t*>(tables_.Data());
        std::fill(tables, tables + F::kHead4, F::kNoPosition);
        std::fill(tables + F::kHead3At, tables + F::kHead2At + F::kHead2, F::kNoPosition);
        const int dictBits = dictBits_;
        const CopyCodes& codes = codes_;
        MatchFinder f{data, tables, static_cast<uint32_t>(64u << dictBits), to, from - history};
        f.InsertUpTo(from);
        // The bits of a copy under the format's fixed codes.
        const auto price = [&](const Match& m) {
            const int lowBits = m.length == 2 ? 2 : dictBits;
            const uint32_t symbol = static_cast<uint32_t>(m.distance - 1) >> lowBits;
            return codes.length[static_cast<size_t>(m.length)].count +
                   codes.distance[symbol].count + lowBits;
        };
        BitWriter out(bits, static_cast<size_t>(to - from));
        int32_t pos = from;
        Match m;
        bool haveMatch = false;
        while (pos < to) {
            f.InsertAhead(pos + 1);
            if (!haveMatch) {
                if (pos + 4 <= to && f.NoCopyAt(pos)) {
                    out.Put(uint32_t{data[pos]} << 1, 9);
                    ++pos;
                    continue;
                }
                m = f.Find(pos, 1, kMaxChain);
            }
            haveMatch = false;
            if (m.length == 0) {
                out.Put(uint32_t{data[pos]} << 1, 9);
                ++pos;
                continue;
            }
            // Where no copy can start, the search one byte further finds none: after a two-byte
            // copy that is often so (the next place's pair need not recur within the
            // dictionary, unlike after a longer copy), and the notes tell it without the search
            // (1-3% less time, the same stream).
            if (m.length < kNiceLength && pos + 1 < to &&
                !(m.length == 2 && pos + 5 <= to && f.NoCopyAt(pos + 1))) {
                const Match next = f.Find(pos + 1, m.length, kLazyChain);
                // A literal and the later copy, when they cost fewer bits per byte.
                if (next.length != 0 && int64_t(kLiteralPrice + price(next)) * m.length <
                                            int64_t(price(m)) * (next.length + 1)) {
                    out.Put(uint32_t{data[pos]} << 1, 9);
                    ++pos;
                    m = next;
                    haveMatch = true;
                    continue;
                }
            }
            PutCopy(out, codes, m.length, m.distance, dictBits);
            pos += m.length;
        }
        out.Finish();
    }

  private:
    const int dictBits_;
    const CopyCodes& codes_;
    // The tables in one block of memory, one huge page where the system gives it (only for a
    // block that fills one): their look-ups land anywhere in half a megabyte, which in small
    // pages would need more address translations than the processor keeps at hand.
    platform::LargeBlock tables_{std::max(MatchFinder::kWords * sizeof(int32_t), size_t{2} << 20)};
};

int ImplodeThreads() {
    const unsigned n = platform::UsableProcessors();
    return static_cast<int>(std::min<unsigned>(n, kMaxThreads));
}

}  // namespace

// The input gathers in batches of segments. With one thread a batch is one segment, encoded as
// soon as it is complete. With several, there are two batch buffers: while the reader fills one,
// the workers encode the segments of the other, and of the new one as soon as it is handed over
// (the calling thread helps until the older batch is done, joins its bits to the output and
// fills that buffer next), so no thread waits at the end of a batch for the last segment. Each
// buffer starts with the dictionary of its first segment (the end of the batch before it).
struct Imploder::State {
    ByteSink sink;
    int dictBits;
    int32_t dictSize;
    int threads = ImplodeThreads();
    size_t batchSegments = threads == 1 ? 1 : std::min<size_t>(16, 2 * threads);

    struct Batch {
        std::vector<uint8_t> buf;  // buf[0, filled) holds input
        size_t filled = 0;
        size_t history = 0;   // dictionary bytes at the start of buf
        size_t segments = 0;  // handed over to be encoded (0 while being filled)
    };
    Batch batches[2];
    int current = 0;          // the batch being filled
    uint64_t handedOver = 0;  // batches handed over so far
    uint64_t joined = 0;      // batches whose bits are in the output
    // The bits of batch b's segment k are at (b % 2) * batchSegments + k.
    std::vector<SegmentBits> bits;
    uint64_t bytesIn = 0;

    std::vector<uint8_t> out;
    uint64_t bitBuf = 0;
    int bitCount = 0;
    uint64_t outTotal = 0;
    bool failed = false;
    bool finished = false;

    // Segments are numbered through the stream (batch b's segment k is b * batchSegments + k; only
    // the last batch may have fewer). The workers (threads - 1, fewer when no more could be
    // started) take the next one handed over and not yet taken; `left` counts the segments of
    // each buffer's batch not yet encoded.
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable work, done;
    uint64_t available = 0;  // segments handed over
    uint64_t taken = 0;      // segments taken by a thread
    size_t left[2] = {0, 0};
    bool noMoreThreads = false;  // a thread could not be started
    bool quit = false;
    std::vector<std::unique_ptr<SegmentEncoder>> encoders;  // one per thread

    ~State() {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        work.notify_all();
        for (std::thread& w : workers) w.join();
    }

    size_t BatchBytes() const { return kSegment * batchSegments; }

    // As many threads as `wanted` (the calling thread included, at most `threads`): a small
    // input starts no more than it has segments.
    void EnsureThreads(size_t wanted) {
        wanted = std::min(wanted, static_cast<size_t>(threads));
        while (encoders.size() < wanted && !noMoreThreads) {
            encoders.push_back(std::make_unique<SegmentEncoder>(dictBits));
            if (encoders.size() == 1) continue;  // the calling thread's
            SegmentEncoder& encoder = *encoders.back();
            try {
                workers.emplace_back([this, &encoder] { Work(encoder); });
            } catch (const std::system_error&) {
                encoders.pop_back();  // fewer threads: the others take their segments
                noMoreThreads = true;
            }
        }
    }

    // A worker: segments as they are handed over, until the end.
    void Work(SegmentEncoder& encoder) {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return quit || taken < available; });
            if (quit) return;
            EncodeNext(encoder, lock);
        }
    }

    // Encodes the next segment handed over (taken < available, the lock held; released while
    // encoding).
    void EncodeNext(SegmentEncoder& encoder, std::unique_lock<std::mutex>& lock) {
        const uint64_t segment = taken++;
        const uint64_t batch = segment / batchSegments;
        const size_t k = static_cast<size_t>(segment % batchSegments);
        const int at = static_cast<int>(batch % 2);
        const Batch& b = batches[at];
        lock.unlock();
        const int32_t from = static_cast<int32_t>(b.history + k * kSegment);
        const int32_t to = static_cast<int32_t>(std::min(b.filled, b.history + (k + 1) * kSegment));
        const int32_t before = std::min<int32_t>(from, dictSize);
        encoder.Encode(b.buf.data(), before, from, to, bits[at * batchSegments + k]);
        lock.lock();
        if (--left[at] == 0) done.notify_one();
    }

    // Hands the batch being filled over to the threads.
    void HandOver() {
        Batch& b = batches[current];
        b.segments = (b.filled - b.history + kSegment - 1) / kSegment;
        EnsureThreads(b.segments);
        {
            std::lock_guard lock(mutex);
            left[current] = b.segments;
            available += b.segments;
        }
        work.notify_all();
        ++handedOver;
    }

    // Encodes segments on the calling thread until every batch before `until` is encoded, then
    // joins their bits to the output.
    void JoinBefore(uint64_t until) {
        while (joined < until) {
            const int at = static_cast<int>(joined % 2);
            {
                std::unique_lock lock(mutex);
                while (left[at] > 0) {
                    if (taken < available)
                        EncodeNext(*encoders[0], lock);
                    else
                        done.wait(lock);
                }
            }
            Batch& b = batches[at];
            for (size_t k = 0; k < b.segments && !failed; ++k) Append(bits[at * batchSegments + k]);
            b.segments = 0;
            ++joined;
        }
    }

    // The batch being filled is full: it is handed over (and encoded and joined at once when
    // there are no workers); the next one is filled in the other buffer once the batch encoded
    // there before is joined. Batch b is in batches[b % 2].
    void NextBatch() {
        HandOver();
        const bool alone = workers.empty();
        JoinBefore(alone ? handedOver : handedOver - 1);
        const Batch& full = batches[current];
        const int next = 1 - current;
        Batch& b = batches[next];
        if (b.buf.size() < static_cast<size_t>(dictSize) + BatchBytes())
            b.buf.resize(static_cast<size_t>(dictSize) + BatchBytes());
        const size_t keep = std::min(full.filled, static_cast<size_t>(dictSize));
        std::memcpy(b.buf.data(), full.buf.data() + full.filled - keep, keep);
        b.filled = keep;
        b.history = keep;
        current = next;
    }

    // Whole bytes go to `out`, fewer than eight bits wait in bitBuf. n <= 32.
    void PutBits(uint32_t value, int n) {
        bitBuf |= uint64_t{value} << bitCount;
        bitCount += n;
        for (; bitCount >= 8; bitCount -= 8) {
            out.push_back(static_cast<uint8_t>(bitBuf));
            bitBuf >>= 8;
        }
    }

    void Append(const SegmentBits& b) {
        const size_t at = out.size();
        out.resize(at + b.used);
        if (bitCount == 0) {
            std::memcpy(out.data() + at, b.bytes.data(), b.used);
        } else {
            // Every byte moves up by the bits still waiting.
            uint8_t* to = out.data() + at;
            uint32_t carry = static_cast<uint32_t>(bitBuf);
            size_t i = 0;
            if constexpr (std::endian::native == std::endian::little) {
                uint64_t c64 = carry;
                for (; i + 8 <= b.used; i += 8) {
                    uint64_t v;
                    std::memcpy(&v, b.bytes.data() + i, 8);
                    const uint64_t w = c64 | v << bitCount;
                    std::memcpy(to + i, &w, 8);
                    c64 = v >> (64 - bitCount);
                }
                carry = static_cast<uint32_t>(c64);
            }
            for (; i < b.used; ++i) {
                const uint32_t v = carry | uint32_t{b.bytes[i]} << bitCount;
                to[i] = static_cast<uint8_t>(v);
                carry = v >> 8;
            }
            bitBuf = carry;
        }
        if (b.bitCount > 0) PutBits(static_cast<uint32_t>(b.bitBuf), b.bitCount);
        if (out.size() >= kOutFlush) FlushOut(false);
    }

    bool FlushOut(bool all) {
        if (all && bitCount > 0) {
            out.push_back(static_cast<uint8_t>(bitBuf));
            bitBuf = 0;
            bitCount = 0;
        }
        if (out.empty() || (!all && out.size() < kOutFlush)) return true;
        if (!failed && !sink(out.data(), out.size())) failed = true;
        outTotal += out.size();
        out.clear();
        return !failed;
    }
};

Imploder::Imploder(ByteSink sink, int dictBits) : s_(std::make_unique<State>()) {
    if (dictBits < dcl::kMinDictBits || dictBits > dcl::kMaxDictBits) dictBits = dcl::kMaxDictBits;
    s_->sink = std::move(sink);
    s_->dictBits = dictBits;
    s_->dictSize = int32_t{64} << dictBits;
    s_->batches[0].buf.resize(static_cast<size_t>(s_->dictSize) + s_->BatchBytes());
    s_->bits.resize(2 * s_->batchSegments);
    s_->PutBits(0, 8);
    s_->PutBits(static_cast<uint32_t>(dictBits), 8);
}

Imploder::~Imploder() = default;

bool Imploder::Write(const uint8_t* data, size_t size) {
    while (size > 0 && !s_->failed) {
        const std::span<uint8_t> room = InputRoom();
        const size_t n = std::min(room.size(), size);
        std::memcpy(room.data(), data, n);
        TakeInput(n);
        data += n;
        size -= n;
    }
    return !s_->failed;
}

std::span<uint8_t> Imploder::InputRoom() {
    State::Batch& b = s_->batches[s_->current];
    return {b.buf.data() + b.filled, b.history + s_->BatchBytes() - b.filled};
}

bool Imploder::TakeInput(size_t n) {
    State& s = *s_;
    if (s.failed) return false;
    State::Batch& b = s.batches[s.current];
    b.filled += n;
    s.bytesIn += n;
    if (b.filled == b.history + s.BatchBytes()) s.NextBatch();
    return !s.failed;
}

bool Imploder::Finish() {
    State& s = *s_;
    if (s.finished) return !s.failed;
    s.finished = true;
    if (s.batches[s.current].filled > s.batches[s.current].history) s.HandOver();
    s.JoinBefore(s.handedOver);
    SegmentBits end;
    BitWriter writer(end, 0);
    PutCopy(writer, Codes(), dcl::kEndLength, 0, s.dictBits);
    writer.Finish();
    s.Append(end);
    return s.FlushOut(true);
}

uint64_t Imploder::BytesIn() const {
    return s_->bytesIn;
}
uint64_t Imploder::BytesOut() const {
    return s_->outTotal + s_->out.size();
}

std::vector<uint8_t> ImplodeBuffer(const uint8_t* data, size_t size, int dictBits) {
    std::vector<uint8_t> result;
    Imploder imploder(
        [&](const uint8_t* bytes, size_t n) {
            result.insert(result.end(), bytes, bytes + n);
            return true;
        },
        dictBits);
    imploder.Write(data, size);
    imploder.Finish();
    return result;
}

}  // namespace tolvane::engine
