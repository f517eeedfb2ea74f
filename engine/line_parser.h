// Filelist lines: reading them the way every reader does, and deciding whether a line is a file
// entry (name column, size).
//
// A filelist line is at most 79 bytes of the physical line (Ctrl-Z bytes inside it are stepped
// over and do not count); tabs are expanded to stops at columns 9, 17, 25, ...; a continuation
// mark (" >", " +", "+") at the start is replaced by SPACETOCOMMENT spaces; trailing blanks go.
// The raw line keeps the box characters and leading spaces (the area recogniser sees it); the
// working line has B3/BA replaced by spaces and up to 4 leading spaces removed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "frame/byte_scan.h"
#include "frame/text_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Where the processor may have AVX2 and BMI2, the compiler's reading of a line and its entry
// test have a second form that uses them, chosen when the program starts.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLVANE_WIDE_FORMS 1
#include <immintrin.h>
#endif

namespace tolvane::engine {

inline constexpr size_t kLineKeep = 79;
inline constexpr size_t kLineMax = 255;

// Pure: physical line bytes (without the line end) to the raw line.
std::string MakeRawLine(std::string_view physical, unsigned spaceToComment);
// Pure: raw line to working line.
std::string MakeWorkingLine(std::string_view raw);

// Is file entry. On true the first 12 characters of `work` are upper-cased in place; on false
// `work` is left as it was. `areaSeen`: an area header was recognised earlier in this filelist
// (before that, a line whose name is "BBS" is no file entry).
bool IsFileEntry(std::string& work, bool areaSeen);
// The same test without changing the line: on true `upperName` holds the first 12 characters
// upper-cased (what IsFileEntry writes into the line).
bool IsFileEntryView(std::string_view work, bool areaSeen, char (&upperName)[12]);
// The same, also giving the length of the name column's word (at most 12) and its dots (bit i
// set when character i of the word is '.'): the index key is made from upperName's first
// nameLength characters and those dots.
bool IsFileEntryView(std::string_view work, bool areaSeen, char (&upperName)[12],
                     size_t& nameLength, uint32_t& nameDots);
// What the filelist pass keeps of a file entry, from one call: IsFileEntryView's upper-cased
// name column (12 characters, then 4 bytes that mean nothing), the name word's length and dots
// (areaSeen true), and SizeOfEntry's size and fingerprint. Filled by ReadEntryColumns.
struct EntryColumns {
    char upper[16];
    size_t nameLength;
    uint32_t nameDots;
    int64_t size;
    uint8_t fingerprint;
};
// True, with `entry` filled, when `work` is a file entry (an area having been seen).
bool ReadEntryColumns(std::string_view work, EntryColumns& entry);
namespace line_parser_detail {
// The two forms ReadEntryColumns chooses from (tests run both): the plain one, and one with
// AVX2 and BMI2, only to be called where WideForms() (the plain one where the machine
// is not x86-64).
bool ReadEntryColumnsPlain(std::string_view work, EntryColumns& entry);
bool ReadEntryColumnsWide(std::string_view work, EntryColumns& entry);
// Whether the processor has AVX2 and BMI2 (false where the machine is not x86-64).
bool WideForms();
}  // namespace line_parser_detail
// Size of entry: digits after the 12-character name column (',' and '.' skipped), times 1024 for
// a following K and 1048576 for M. 0 when there are no digits or they do not fit 31 bits.
int64_t SizeOfEntry(std::string_view work);
// The same, with SizeFingerprint of the size, taken from the digits where they are the size's.
int64_t SizeOfEntry(std::string_view work, uint8_t& fingerprint);
// The first word of an entry line: up to the first space (the index key is made from it).
std::string_view FirstWord(std::string_view work);
// The first 12 characters, padded with spaces.
std::string NameColumn(std::string_view work);

struct FilelistLine {
    int64_t offset = 0;  // byte offset of the physical line's first byte
    std::string raw;
    std::string work;
};

// The same line as views: into the reader's buffer for the common line (nothing to step over,
// expand or replace), else into the line reader's own strings. Valid until the next read.
struct FilelistLineView {
    int64_t offset = 0;
    std::string_view raw;
    std::string_view work;
};

#if defined(__SSE2__)
namespace line_parser_detail {
// The vector constants of the line reading and the entry test, 32 bytes each (the first 16 for
// a 16-byte step), read from memory through a pointer the compiler cannot see through: where
// AVX2 is enabled it would otherwise build each one from an immediate wherever it is used
// (three instructions each time instead of one operand).
enum SplatRow : unsigned {
    kSplatSpace,
    kSplatTab,
    kSplatDot,
    kSplatColon,
    kSplatComma,
    kSplatDigitZero,
    kSplatNine,
    kSplatOne,
    kSplatLowNibble,
    kSplatControlTop,  // 0x1F: a byte is a control byte when its minimum with this is itself
    kSplatFrameBits,   // 0x09: B2, B3, BA and BB become BB with these bits set
    kSplatFrameByte,
    kSplatLowerA,  // 'a' - 1 and 'z' + 1, around the lower-case letters
    kSplatLowerZ,
    kSplatCaseBit,
    kSplatPrefix,  // 16 bytes of ones, then 16 of zeros (PrefixBytes16)
    kSplatRows
};
struct alignas(32) SplatTable {
    uint8_t row[kSplatRows][32];
};
constexpr SplatTable MakeSplats() {
    SplatTable t{};
    const auto fill = [&t](SplatRow r, uint8_t v) {
        for (uint8_t& b : t.row[r]) b = v;
    };
    fill(kSplatSpace, ' ');
    fill(kSplatTab, '\t');
    fill(kSplatDot, '.');
    fill(kSplatColon, ':');
    fill(kSplatComma, ',');
    fill(kSplatDigitZero, '0');
    fill(kSplatNine, 9);
    fill(kSplatOne, 1);
    fill(kSplatLowNibble, 0x0F);
    fill(kSplatControlTop, 0x1F);
    fill(kSplatFrameBits, 0x09);
    fill(kSplatFrameByte, 0xBB);
    fill(kSplatLowerA, 'a' - 1);
    fill(kSplatLowerZ, 'z' + 1);
    fill(kSplatCaseBit, 32);
    for (unsigned i = 0; i < 16; ++i) t.row[kSplatPrefix][i] = 0xFF;
    return t;
}
inline constexpr SplatTable kSplats = MakeSplats();
[[gnu::always_inline]] inline __m128i Splat16(SplatRow r) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(frame::Opaque(&kSplats)->row[r]));
}
// Bytes 0 to n - 1 all ones, the rest zeros (n at most 16).
[[gnu::always_inline]] inline __m128i PrefixBytes16(size_t n) {
    return _mm_loadu_si128(
        reinterpret_cast<const __m128i*>(frame::Opaque(&kSplats)->row[kSplatPrefix] + 16 - n));
}
#if defined(TOLVANE_WIDE_FORMS)
[[gnu::target("avx2,bmi,bmi2"), gnu::always_inline]] inline __m256i Splat32(SplatRow r) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(frame::Opaque(&kSplats)->row[r]));
}
#endif
}  // namespace line_parser_detail

// Bits of the first 80 bytes at p: bit i set where byte i is a control byte (line ends among
// them) or a frame byte, B3/BA, and with them B2/BB, which one test finds together (a line
// holding one is read the other way, which gives the same line).
struct SpecialBytes80 {
    uint64_t lo;  // bytes 0-63
    uint32_t hi;  // bytes 64-79
};
inline SpecialBytes80 SpecialBytes80Of(const char* p) {
    // B2, B3, BA and BB are the bytes that become BB when bits 0 and 3 are set.
    using namespace line_parser_detail;
    const __m128i top = Splat16(kSplatControlTop), frameBits = Splat16(kSplatFrameBits),
                  frameByte = Splat16(kSplatFrameByte);
    auto special = [&](__m128i v) {
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);
        return static_cast<uint32_t>(_mm_movemask_epi8(
            _mm_or_si128(control, _mm_cmpeq_epi8(_mm_or_si128(v, frameBits), frameByte))));
    };
    SpecialBytes80 s{0, 0};
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j)
        s.lo |= uint64_t{special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)))}
                << (16 * j);
    s.hi = special(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64)));
    return s;
}
#if defined(TOLVANE_WIDE_FORMS)
// The same with AVX2, 32 bytes a step (the last step looks at bytes 48-79).
[[gnu::target("avx2,bmi,bmi2")]] inline uint32_t WideSpecialBytes32(const char* at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    using namespace line_parser_detail;
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, Splat32(kSplatControlTop)), v);
    const __m256i frame =
        _mm256_cmpeq_epi8(_mm256_or_si256(v, Splat32(kSplatFrameBits)), Splat32(kSplatFrameByte));
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(control, frame)));
}
[[gnu::target("avx2,bmi,bmi2")]] inline SpecialBytes80 WideSpecialBytes80(const char* p) {
    return {uint64_t{WideSpecialBytes32(p)} | uint64_t{WideSpecialBytes32(p + 32)} << 32,
            WideSpecialBytes32(p + 48) >> 16};
}
// The first of the 80 bytes that is special (80 when none is), with no branch: tzcnt gives
// the width for a word without bits, so the low word's count is 64 exactly when the high
// word's is needed.
[[gnu::target("avx2,bmi,bmi2")]] inline size_t WideFirstSpecial(SpecialBytes80 s) {
    const size_t inLo = _tzcnt_u64(s.lo), inHi = _tzcnt_u32(s.hi | 0x10000u);
    return inLo + (inHi & (0 - frame::Opaque(size_t{s.lo == 0})));
}
#else
inline SpecialBytes80 WideSpecialBytes80(const char* p) {
    return SpecialBytes80Of(p);
}
#endif
#endif

// Reads filelist lines through the positioned text reader.
class LineReader {
  public:
    LineReader(frame::TextReader& reader, unsigned spaceToComment)
        : reader_(reader), spaceToComment_(spaceToComment) {}

    // False at the end of the file (a trailing run of Ctrl-Z padding counts as the end) or on a
    // read error (reader.Failed()).
    bool ReadRaw(std::string& raw, int64_t& offset);
    bool Read(FilelistLine& line);
    // The common line is read inline (every pass reads every line through here).
    bool Read(FilelistLineView& line) { return ReadWith<false>(line); }
    // The same; `kWide`: the first 80 bytes are looked at with AVX2, only where
    // line_parser_detail::WideForms() (a caller compiled for AVX2 gets it inline).
    template <bool kWide>
    [[gnu::always_inline]] bool ReadWith(FilelistLineView& line) {
        if (ReadPlain<kWide>(line)) return true;
        // The other line goes through a view of the reader's own, so that the caller's view
        // is never written through a pointer and can stay in registers.
        if (!ReadWorked(worked_)) return false;
        line = worked_;
        return true;
    }
    // After a read that found no line: where the last line read ended (the lines are
    // contiguous: each begins where the one before it ended).
    int64_t EndOfLines() const { return endOfLines_; }

    // Where a caller that reads every line keeps its place in the reader's buffer (a local
    // of its loop, so that the place stays in registers from one line to the next, where the
    // reader's own would go through memory). The reader is told at each line read the other
    // way and when no line follows.
    struct Cursor {
        const char* at = nullptr;    // the next line's first byte
        const char* end = nullptr;   // the end of the buffered bytes
        const char* from = nullptr;  // what the reader has taken up to
        int64_t fromOffset = 0;      // its offset in the file
        // The line last read begins with five blanks (its working line, if any, begins with
        // a blank), known from its first bytes alone; false for a line read the other way.
        bool indented = false;
    };
    // ReadWith through the caller's cursor: the common line is taken at the cursor.
    template <bool kWide>
    [[gnu::always_inline]] bool ReadWith(FilelistLineView& line, Cursor& c) {
        constexpr ptrdiff_t kLook = kLineKeep + 1;
        if (c.end - c.at <= kLook) Rewindow(c);
        size_t next;
        if (c.end - c.at > kLook &&
            PlainLineAt<kWide>(c.at, static_cast<size_t>(c.end - c.at), line, next)) {
            line.offset = c.fromOffset + (c.at - c.from);
            uint64_t head;
            std::memcpy(&head, c.at, 8);
            c.indented = (head & 0xFFFFFFFFFF) == 0x2020202020;
            c.at += next;
            return true;
        }
        // The reader reads this line; its views may lie in the buffer, which the reader fills
        // anew only when the next line asks for its window.
        reader_.TakeLine(static_cast<size_t>(c.at - c.from));
        c = Cursor{};
        if (!ReadWorked(worked_)) return false;
        line = worked_;
        return true;
    }

  private:
    // The reader takes what the cursor read, and the cursor takes the reader's window again
    // (filled anew when it was used up).
    void Rewindow(Cursor& c) {
        reader_.TakeLine(static_cast<size_t>(c.at - c.from));
        c = Cursor{};
        if (!reader_.Window(c.from, c.end)) return;
        c.at = c.from;
        c.fromOffset = reader_.Position();
    }
    // The common line taken straight from the reader's buffer: its end, the byte after a CR
    // and its first 80 bytes lie in the buffer, and its kept part needs no work (no control
    // byte, no B2/B3/BA/BB, no continuation mark). False, with nothing read, for any other line.
    template <bool kWide>
    [[gnu::always_inline]] inline bool ReadPlain(FilelistLineView& line);
    // The same at p, with avail (more than 80) bytes buffered from there: the line's views and
    // `next`, where the line after it begins; line.offset is the caller's.
    template <bool kWide>
    [[gnu::always_inline]] inline bool PlainLineAt(const char* p, size_t avail,
                                                   FilelistLineView& line, size_t& next);
    // The length of p[0, n) without its trailing spaces (a line padded with more than 16).
    static size_t TrimmedLength(const char* p, size_t n);
    // Any other line, through NextLine and the raw and working line's own strings.
    // Never inlined: it is the rare line's path, and a pass that inlines what it calls would
    // otherwise take all of it in.
    [[gnu::noinline]] bool ReadWorked(FilelistLineView& line);
    bool Physical(std::string_view& view, int64_t& offset);
    // A line whose 79 kept bytes hold Ctrl-Z is read again with more kept, until 79 bytes of
    // text are in the view (or the line ends).
    bool WidenForCtrlZ(std::string_view& view, int64_t offset);
    // The raw line of a physical line that needs work (Ctrl-Z, tabs, marks); false when it is
    // the Ctrl-Z padding at the end of the file.
    bool FinishRaw(std::string_view view, std::string& raw);

    frame::TextReader& reader_;
    unsigned spaceToComment_;
    std::string physical_;
    std::string raw_, work_;
    FilelistLineView worked_;
    int64_t endOfLines_ = 0;
};

template <bool kWide>
inline bool LineReader::ReadPlain(FilelistLineView& line) {
    const char* p;
    const char* end;
    if (!reader_.Window(p, end)) return false;
    const size_t avail = static_cast<size_t>(end - p);
    // 80 bytes are looked at: the 79 kept and the one after them. A CR found among them has
    // its next byte in the buffer too.
    if (avail <= kLineKeep + 1) return false;
    size_t next;
    if (!PlainLineAt<kWide>(p, avail, line, next)) return false;
    line.offset = reader_.Position();
    reader_.TakeLine(next);
    return true;
}

template <bool kWide>
inline bool LineReader::PlainLineAt(const char* p, size_t avail, FilelistLineView& line,
                                    size_t& next) {
#if defined(__SSE2__)
    // Bit i: byte i is a control byte (line ends among them) or a frame byte.
    const SpecialBytes80 special = kWide ? WideSpecialBytes80(p) : SpecialBytes80Of(p);
    const uint64_t specialLo = special.lo;
    const uint32_t specialHi = special.hi;
    const __m128i blank = line_parser_detail::Splat16(line_parser_detail::kSplatSpace);
    const auto spaces = [&](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank)));
    };
    // n: the kept length; next: where the line after it begins.
    size_t n;
    if (specialLo | specialHi) {
        // Both candidates are worked out and one is chosen, with no branch: where a line
        // ends is not to be guessed.
        size_t f;
        if constexpr (kWide) {
            f = WideFirstSpecial(special);
        } else {
            const size_t inLo = static_cast<size_t>(__builtin_ctzll(specialLo | uint64_t{1} << 63));
            const size_t inHi = 64 + static_cast<size_t>(__builtin_ctz(specialHi | 0x10000u));
            f = inLo + ((inHi - inLo) & (0 - frame::Opaque(size_t{specialLo == 0})));
        }
        // The first such byte must end the line (a line of 79 may end at the 80th byte). The
        // line end and the byte after it are tested as one (both in the buffer), so that where
        // the next line begins follows from the guess of the branch, not from a load.
        uint16_t two;  // p[f], then p[f + 1]
        std::memcpy(&two, p + f, 2);
        if (two == ('\r' | '\n' << 8))
            next = f + 2;
        else if ((two & 0xFF) == '\n' || (two & 0xFF) == '\r')
            next = f + 1;
        else
            return false;
        n = f;
    } else {
        // A longer line: 79 bytes are kept, the rest of it is passed over.
        const size_t e = frame::FindLineBreak(p, kLineKeep + 1, avail);
        if (e >= avail || (p[e] == '\r' && e + 1 >= avail)) return false;
        next = e + 1 + (p[e] == '\r' && p[e + 1] == '\n');
        n = kLineKeep;
    }
    // A mark is " >", " +" or "+" at the start (a shorter line has its line end there, which
    // is neither): tested without branches, entries and comments alternate.
    uint16_t head;  // the first two bytes, the first lowest
    std::memcpy(&head, p, 2);
    const bool mark =
        ((head & 0xFF) == '+') | (head == (' ' | '>' << 8)) | (head == (' ' | '+' << 8));
    if (spaceToComment_ != 0 && mark) return false;
    // Trailing spaces go; up to 4 leading ones are left out of the working line. The last 16
    // kept bytes (all of them when there are fewer) show where the trailing spaces begin.
    const size_t tailAt = (n - 16) & (0 - size_t{n > 16});
    const uint32_t tail = ~spaces(p + tailAt) & ((uint32_t{1} << (n - tailAt)) - 1);
    size_t rawLength = tailAt + 32 - static_cast<size_t>(__builtin_clz(tail | 1u));
    if (tail == 0) rawLength = n > 16 ? TrimmedLength(p, n - 16) : 0;
    const size_t lead = std::min(static_cast<size_t>(__builtin_ctz(~spaces(p) | 0x10u)), rawLength);
    line.raw = std::string_view(p, rawLength);
    line.work = std::string_view(p + lead, rawLength - lead);
    return true;
#else
    (void)p;
    (void)avail;
    (void)line;
    (void)next;
    return false;
#endif
}

}  // namespace tolvane::engine
