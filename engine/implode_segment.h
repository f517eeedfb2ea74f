// The encoder of one segment: its bit writer, match finder and loop. Included twice by
// engine/implode.cpp, in a namespace of its own each time: as it is, and with
// TOLVANE_IMPLODE_FORM set to compile every function of it for AVX2 and BMI2 (and
// TOLVANE_IMPLODE_BMI2 to deposit the literals' bits with BMI2). No include guard: nothing else
// includes it.

// Writes the bits of a segment: whole bytes at `at`, fewer than eight bits waiting. Its state is
// kept apart from the SegmentBits (in registers while a segment is encoded; SegmentBits of
// segments that other threads encode may share a cache line) and handed back by Finish.
class BitWriter {
  public:
    // Makes room for the most `inputBytes` can take (nine bits a byte) and the eight bytes that
    // Put writes at a time.
    TOLVANE_IMPLODE_FORM BitWriter(SegmentBits& out, size_t inputBytes)
        : out_(out), bitBuf_(out.carryBits), bitCount_(out.carryCount) {
        const size_t most = inputBytes + inputBytes / 8 + 32;
        if (out.bytes.size() < most) out.bytes.resize(most);
        at_ = out.bytes.data();
    }

    // n <= 56.
    TOLVANE_IMPLODE_FORM void Put(uint64_t value, int n) {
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

    TOLVANE_IMPLODE_FORM void Finish() {
        out_.used = static_cast<size_t>(at_ - out_.bytes.data());
        out_.bitBuf = bitBuf_;
        out_.bitCount = bitCount_;
    }

  private:
    SegmentBits& out_;
    uint8_t* at_;
    uint64_t bitBuf_;
    int bitCount_;
};

// The bits of the n literals at p (n <= 6; eight bytes readable at p).
TOLVANE_IMPLODE_FORM inline uint64_t Literals(const uint8_t* p, int n) {
    uint64_t x;
    std::memcpy(&x, p, 8);
#if defined(TOLVANE_IMPLODE_BMI2)
    // Each byte deposited at its 9-bit place after the flag bit.
    constexpr uint64_t kPlaces = 0x1FEu | 0x1FEu << 9 | 0x1FEu << 18 | uint64_t{0x1FE} << 27 |
                                 uint64_t{0x1FE} << 36 | uint64_t{0x1FE} << 45;
    return _bzhi_u64(_pdep_u64(x, kPlaces), static_cast<unsigned>(9 * n));
#else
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
#endif
}

TOLVANE_IMPLODE_FORM inline void PutCopy(BitWriter& out, const CopyCodes& codes, int length,
                                         int32_t distance, int dictBits) {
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
    TOLVANE_IMPLODE_FORM int32_t* Head4() const { return base; }
    TOLVANE_IMPLODE_FORM int32_t* Prev() const { return base + kPrevAt; }
    TOLVANE_IMPLODE_FORM int32_t* Head3() const { return base + kHead3At; }
    TOLVANE_IMPLODE_FORM int32_t* Head2() const { return base + kHead2At; }
    // What each place's look-up found: the latest earlier place of its first two bytes, of its
    // 3-byte slot.
    TOLVANE_IMPLODE_FORM int32_t* Pairs() const { return base + kNotesAt; }
    TOLVANE_IMPLODE_FORM int32_t* Threes() const { return base + kThreesAt; }
    TOLVANE_IMPLODE_FORM uint8_t* Quick() const {
        return reinterpret_cast<uint8_t*>(base + kQuickAt);
    }
    uint32_t reach;    // the dictionary's size: a distance of 1..reach stays inside
    int32_t end;       // the end of the segment
    int32_t inserted;  // positions below this are in the tables

    TOLVANE_IMPLODE_FORM static uint32_t Load4(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
        return v;
    }
    // Slots of the first four, three and two bytes of v (the bytes in stream order from the
    // lowest).
    TOLVANE_IMPLODE_FORM static uint32_t Slot4(uint32_t v) {
        return (v * 2654435761u) >> (32 - kHash4Bits);
    }
    TOLVANE_IMPLODE_FORM static uint32_t Slot3(uint32_t v) {
        return ((v << 8) * 2654435761u) >> (32 - kHash3Bits);
    }
    TOLVANE_IMPLODE_FORM static uint32_t Slot2(uint32_t v) { return v & 0xFFFF; }
    TOLVANE_IMPLODE_FORM static uint32_t Link(int32_t p) { return static_cast<uint32_t>(p); }
    TOLVANE_IMPLODE_FORM static size_t NoteOf(int32_t p) {
        return static_cast<uint32_t>(p) & (kNotes - 1);
    }
    TOLVANE_IMPLODE_FORM bool Near(int32_t p, int32_t c) const {
        return static_cast<uint32_t>(p - c) - 1 < reach;
    }

    // How many bytes of a and b agree, at most maxLen.
    TOLVANE_IMPLODE_FORM static int MatchLength(const uint8_t* a, const uint8_t* b, int maxLen) {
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
    TOLVANE_IMPLODE_FORM void InsertUpTo(int32_t p) {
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
    TOLVANE_IMPLODE_FORM void InsertRun(int32_t q0, int32_t q1) {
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
    TOLVANE_IMPLODE_FORM void MarkQuick(int32_t q0, int32_t n, const int32_t* pairs,
                                        const int32_t* threes, uint8_t* quick) const {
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
    TOLVANE_IMPLODE_FORM void InsertAhead(int32_t p) {
        while (inserted <= p && inserted < end) InsertUpTo(std::min(inserted + kAhead, end));
    }

    // Whether no copy can start at p (four bytes before the end or more).
    TOLVANE_IMPLODE_FORM bool QuickAt(int32_t p) const {
        return Quick()[p] != 0;
    }

    // How many places from p on (at most six) start no copy. The pass has marked p + 7 or the end.
    TOLVANE_IMPLODE_FORM int QuickRun(int32_t p) const {
        uint64_t v;
        std::memcpy(&v, Quick() + p, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        return std::countr_zero((v ^ 0x0101010101010101u) | uint64_t{1} << 48) >> 3;
    }

    // Best copy at p longer than atLeast bytes: the longest within the dictionary, the nearest
    // among equally long ones, looking at up to maxChain earlier places of the same four bytes;
    // length 0 when there is none. p is in the tables.
    TOLVANE_IMPLODE_FORM Match Find(int32_t p, int atLeast, int maxChain) const {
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
            // Places below this are beyond the dictionary (and so is kNoPosition).
            const int32_t limit = p - static_cast<int32_t>(reach);
            for (int steps = maxChain;;) {
                if (c < limit) break;
                const uint32_t at = static_cast<uint32_t>(c);
                // The next place loads while this one is measured.
                const int32_t next = Prev()[at];
                const uint8_t* cand = data + at;
                if (cand[bestLen] == cur[bestLen]) {
                    const int len = MatchLength(cand, cur, maxLen);
                    const uint32_t d = static_cast<uint32_t>(p - c);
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

// Encodes data[from, to) of one segment with the tables at `tables` (2 MB);
// data[from - history, from) is the dictionary.
TOLVANE_IMPLODE_FORM inline void EncodeSegment(const CopyCodes& codes, int dictBits,
                                               int32_t* tables, const uint8_t* data,
                                               int32_t history, int32_t from, int32_t to,
                                               SegmentBits& bits) {
    using Match = MatchFinder::Match;
    using F = MatchFinder;
    std::fill(tables, tables + F::kHead4, F::kNoPosition);
    std::fill(tables + F::kHead3At, tables + F::kHead2At + F::kHead2, F::kNoPosition);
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
        return codes.length[static_cast<size_t>(m.length)].count + codes.distance[symbol].count +
               lowBits;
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
        if (m.length < kLazyBelow && pos + 1 < to && !(m.length == 2 && f.QuickAt(pos + 1))) {
            const Match next =
                f.Find(pos + 1, m.length, m.length >= 4 ? kLongLazyChain : kLazyChain);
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
