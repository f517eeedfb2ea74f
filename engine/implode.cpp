#include "engine/implode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Bytes readable past the input of a batch (the encoder reads eight at a time).
constexpr size_t kSlack = 8;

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

    // n <= 56.
    void Put(uint64_t value, int n) {
        bitBuf_ |= value << bitCount_;
        bitCount_ += n;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at_, &bitBuf_, 8);
        } else {
            for (int i = 0; i < 8; ++i) at_[i] = static_cast<uint8_t>(bitBuf_ >> (8 * i));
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

// The bits of the n literals at p (n <= 6; eight bytes readable at p).
uint64_t Literals(const uint8_t* p, int n) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    x &= 0xFFFFFFFFFFFFu;
    // Byte i moves up by i bits (by 4, 2 and 1 in turn), then all by the flag bit.
    uint64_t t = x & 0xFFFF00000000u;
    x = (x ^ t) | t << 4;
    t = x & 0xFFFF0000u;
    x = (x ^ t) | t << 2;
    t = x & (0xFF00u | uint64_t{0xFF} << 26 | uint64_t{0xFF} << 44);
    x = (x ^ t) | t << 1;
    return (x << 1) & ((uint64_t{1} << (9 * n)) - 1);
}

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
// places of the same four bytes starts at its own link. From the notes it marks, four places at a
// time, the places where no copy can start, so that the encoder takes a run of them as literals in
// one write, with no branch per place. The table loads of that pass do not wait on one another or
// on a choice; the encoder reads what it needs from the notes and marks. The tables and
// bounds are fields of a local object of the encoder's loop (they stay in registers: no store into
// the tables can change them). Positions count from the start of the dictionary before the
// segment.
struct MatchFinder {
    static constexpr int32_t kNoPosition = INT32_MIN / 2;
    // The pass runs at most this far ahead of the places being decided (pos + 7).
    static constexpr int32_t kAhead = 2048;
    // A chain link per place of the dictionary and the segment: a step of the walk is one load at
    // the place itself (no wrap of a ring on the way from one load to the next).
    static constexpr size_t kLinks = kSegment + dcl::kMaxDictionary;
    // The notes of the places from pos - kAhead on.
    static constexpr size_t kNotes = 2 * kAhead;

    struct Match {
        int length = 0;
        int32_t distance = 0;
    };

    const uint8_t* data;
    // The tables lie one after the other from `base` (one register for all of them): the latest
    // place of each 4-byte slot, the chain links, the latest place of each 3-byte slot and of
    // each byte pair, the notes, the marks.
    static constexpr size_t kHead4 = size_t{1} << kHash4Bits;
    static constexpr size_t kHead3 = size_t{1} << kHash3Bits;
    static constexpr size_t kHead2 = size_t{1} << 16;
    static constexpr size_t kPrevAt = kHead4;
    static constexpr size_t kHead3At = kPrevAt + kLinks;
    static constexpr size_t kHead2At = kHead3At + kHead3;
    static constexpr size_t kNotesAt = kHead2At + kHead2;
    static constexpr size_t kThreesAt = kNotesAt + kNotes;
    static constexpr size_t kQuickAt = kThreesAt + kNotes;
    // A mark per place of the dictionary and the segment, and eight past the segment's end: 1
    // where no copy can start (four bytes before the end or more).
    static constexpr size_t kQuickBytes = kSegment + dcl::kMaxDictionary + 16;
    static constexpr size_t kWords = kQuickAt + kQuickBytes / sizeof(int32_t);
    static_assert(kWords * sizeof(int32_t) <= size_t{2} << 20, "the tables fill one huge page");
    int32_t* base;
    int32_t* Head4() const { return base; }
    int32_t* Prev() const { return base + kPrevAt; }
    int32_t* Head3() const { return base + kHead3At; }
    int32_t* Head2() const { return base + kHead2At; }
    // What each place's look-up found: the latest earlier place of its first two bytes, of its
    // 3-byte slot.
    int32_t* Pairs() const { return base + kNotesAt; }
    int32_t* Threes() const { return base + kThreesAt; }
    uint8_t* Quick() const { return reinterpret_cast<uint8_t*>(base + kQuickAt); }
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
    static uint32_t Link(int32_t p) { return static_cast<uint32_t>(p); }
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

    // Puts every place below p into the tables, noting first what each one's own look-up finds.
    void InsertUpTo(int32_t p) {
        while (inserted < p) {
            // The rings of notes and links wrap at multiples of kNotes: a run stops there.
            const int32_t q0 = inserted;
            const int32_t q1 = std::min<int32_t>(p, (q0 | static_cast<int32_t>(kNotes - 1)) + 1);
            InsertRun(q0, q1);
            inserted = q1;
        }
        if (inserted == end) std::memset(Quick() + end, 0, 8);
    }

    // InsertUpTo for places q0..q1 - 1 of one stretch of the rings.
    void InsertRun(int32_t q0, int32_t q1) {
        int32_t* const pairs = Pairs() + NoteOf(q0);
        int32_t* const threes = Threes() + NoteOf(q0);
        int32_t* const links = Prev() + Link(q0);
        uint8_t* const quick = Quick() + q0;
        const uint8_t* const at = data + q0;
        const int32_t n = std::max(0, std::min(q1, end - 3) - q0);
        for (int32_t i = 0; i < n; ++i) {
            const int32_t q = q0 + i;
            const uint32_t v = Load4(at + i);
            const uint32_t s4 = Slot4(v);
            const uint32_t s3 = Slot3(v);
            const uint32_t s2 = Slot2(v);
            pairs[i] = Head2()[s2];
            threes[i] = Head3()[s3];
            links[i] = Head4()[s4];
            Head4()[s4] = q;
            Head3()[s3] = q;
            Head2()[s2] = q;
        }
        MarkQuick(q0, n, pairs, threes, quick);
        // The last three places of the segment start no 4-byte string and no quick literal.
        for (int32_t i = n; i < q1 - q0; ++i) {
            const int32_t q = q0 + i;
            const uint32_t v = uint32_t{data[q]} | (q + 1 < end ? uint32_t{data[q + 1]} << 8 : 0) |
                               (q + 2 < end ? uint32_t{data[q + 2]} << 16 : 0);
            pairs[i] = Head2()[Slot2(v)];
            threes[i] = Head3()[Slot3(v)];
            if (q + 2 < end) Head3()[Slot3(v)] = q;
            if (q + 1 < end) Head2()[Slot2(v)] = q;
            quick[i] = 0;
        }
    }

    // quick[i] = 1 when no copy can start at q0 + i (four bytes before the end or more), from its
    // notes: its pair does not occur within the dictionary, or only farther than a two-byte copy
    // reaches while no three bytes of its slot are within it (then neither are four). The
    // dictionary's size is a power of two.
    void MarkQuick(int32_t q0, int32_t n, const int32_t* pairs, const int32_t* threes,
                   uint8_t* quick) const {
        const int reachBits = std::countr_zero(reach);
        int32_t i = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i shift = _mm_cvtsi32_si128(reachBits);
        const __m128i four = _mm_set1_epi32(4);
        __m128i before = _mm_add_epi32(_mm_set1_epi32(q0 - 1), _mm_setr_epi32(0, 1, 2, 3));
        for (; i + 4 <= n; i += 4) {
            const __m128i x2 =
                _mm_sub_epi32(before, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + i)));
            const __m128i x3 = _mm_sub_epi32(
                before, _mm_loadu_si128(reinterpret_cast<const __m128i*>(threes + i)));
            const __m128i copy =
                _mm_or_si128(_mm_cmpeq_epi32(_mm_srli_epi32(x2, 8), zero),
                             _mm_cmpeq_epi32(_mm_srl_epi32(_mm_or_si128(x2, x3), shift), zero));
            const __m128i words = _mm_packs_epi32(copy, copy);
            const uint32_t bytes =
                static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packs_epi16(words, words)));
            const uint32_t marks = ~bytes & 0x01010101u;
            std::memcpy(quick + i, &marks, 4);
            before = _mm_add_epi32(before, four);
        }
#endif
        for (; i < n; ++i) {
            const uint32_t x2 = static_cast<uint32_t>(q0 + i - pairs[i]) - 1;
            const uint32_t x3 = static_cast<uint32_t>(q0 + i - threes[i]) - 1;
            quick[i] = !(((x2 >> 8) == 0) | (((x2 | x3) >> reachBits) == 0));
        }
    }

    // Keeps the pass ahead of the encoder: every place up to p (the place being decided plus one)
    // is in the tables, and the pass goes at most kAhead places further.
    void InsertAhead(int32_t p) {
        while (inserted <= p && inserted < end) InsertUpTo(std::min(inserted + kAhead, end));
    }

    // Whether no copy can start at p (four bytes before the end or more).
    bool QuickAt(int32_t p) const {
        return Quick()[p] != 0;
    }

    // How many places from p on (at most six) start no copy. The pass has marked p + 7 or the end.
    int QuickRun(int32_t p) const {
        uint64_t v;
        std::memcpy(&v, Quick() + p, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        return std::countr_zero((v ^ 0x0101010101010101u) | uint64_t{1} << 48) >> 3;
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
            const int32_t c = Threes()[NoteOf(p)];
            if (Near(p, c)) {
                const int len = MatchLength(data + c, cur, maxLen);
                if (len >= 3 && len > bestLen) {
                    bestLen = len;
                    bestDistance = static_cast<uint32_t>(p - c);
                }
            }
        }
        if (bestLen < 2) {
            const uint32_t d = static_cast<uint32_t>(p - Pairs()[NoteOf(p)]);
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
        // Places count from the start of the dictionary.
        data += from - history;
        to -= from - history;
        from = history;
        MatchFinder f{data, tables, static_cast<uint32_t>(64u << dictBits), to, 0};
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
            f.InsertAhead(pos + 7);
            if (!haveMatch) {
                // The run of places that start no copy (up to six, 54 bits) in one write; a
                // search at the place after it. The length of a run is hard to foresee, so it
                // takes no branch.
                const int r = f.QuickRun(pos);
                out.Put(Literals(data + pos, r), 9 * r);
                pos += r;
                if (r == 6) continue;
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
            // dictionary, unlike after a longer copy), and the marks tell it without the search
            // (1-3% less time, the same stream).
            if (m.length < kNiceLength && pos + 1 < to && !(m.length == 2 && f.QuickAt(pos + 1))) {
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
    platform::LargeBlock tables_{size_t{2} << 20};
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
        if (b.buf.size() < static_cast<size_t>(dictSize) + BatchBytes() + kSlack)
            b.buf.resize(static_cast<size_t>(dictSize) + BatchBytes() + kSlack);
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
    s_->batches[0].buf.resize(static_cast<size_t>(s_->dictSize) + s_->BatchBytes() + kSlack);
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
