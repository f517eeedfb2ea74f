#include "engine/line_parser.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/index_records.h"
#include "frame/byte_scan.h"
#include "frame/cp866.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane::engine {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;

constexpr std::array<bool, 256> MakeFirstClass() {
    std::array<bool, 256> t{};
    for (int c : {'!', '#', '$', '%', '&', '\'', '(', ')', '[', ']', '^', '_', '`', '{', '}', '~'})
        t[c] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    t[0xF7] = true;
    return t;
}

constexpr std::array<bool, 256> MakeNameClass() {
    std::array<bool, 256> t{};
    for (int c : {' ', '!', '#', '$', '%', '&', '\'', '(', ')', '+', '-',
                  '.', '@', '[', ']', '^', '_', '`',  '{', '}', '~'})
        t[c] = true;
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    t[0xCE] = t[0xDD] = t[0xDE] = true;
    for (int c = 0xF6; c <= 0xFF; ++c) t[c] = true;
    return t;
}

// What may not follow the first word and its blanks (rule 11 of the entry test): '.', ':' and
// the frame and box characters B0-DF.
constexpr std::array<bool, 256> MakeStopsTheWord() {
    std::array<bool, 256> t{};
    t['.'] = t[':'] = true;
    for (int c = 0xB0; c <= 0xDF; ++c) t[c] = true;
    return t;
}

constexpr auto kFirstClass = MakeFirstClass();
constexpr auto kStopsTheWord = MakeStopsTheWord();
constexpr auto kNameClass = MakeNameClass();

// Classes of a byte in the name column, one bit each, so that the 11 columns after the first
// are checked with one lookup per byte.
constexpr unsigned char kNotName = 1, kAlnum = 2;
constexpr std::array<unsigned char, 256> MakeByteClass() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        unsigned char v = kNameClass[c] ? 0 : kNotName;
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) v |= kAlnum;
        t[c] = v;
    }
    return t;
}
constexpr auto kByteClass = MakeByteClass();

inline unsigned char U(char c) {
    return static_cast<unsigned char>(c);
}

// Whether the bytes hold a or b: one pass the compiler can vectorise (lines are short, a
// library call per byte value costs more than the scan).
// Copies bytes into a reused string (the library's memcpy: an inlined string copy is slow for
// these short lines).
[[gnu::noinline]] void AssignBytes(std::string& to, const char* from, size_t n) {
    to.resize(n);
    if (n) std::memcpy(to.data(), from, n);
}

inline bool HasEither(std::string_view s, unsigned char a, unsigned char b) {
    unsigned char hit = 0;
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        hit |= static_cast<unsigned char>((c == a) | (c == b));
    }
    return hit != 0;
}
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool UpperEquals(std::string_view s, std::string_view upperWord) {
    if (s.size() < upperWord.size()) return false;
    const unsigned char* up = frame::UpCaseTable();
    for (size_t i = 0; i < upperWord.size(); ++i)
        if (up[U(s[i])] != U(upperWord[i])) return false;
    return true;
}

// The first 12 characters of L (at least 13 long) upper-cased through the table; a column of 16
// gets 4 more bytes that mean nothing (blanks, or the next characters upper-cased) but are
// written with the rest at once. Where they are all ASCII, 16 bytes at a time: the table
// upper-cases exactly 'a'-'z' there.
template <size_t N>
inline void UpperColumn(std::string_view L, const unsigned char* up, char (&upper)[N]) {
    static_assert(N == 12 || N == 16);
#if defined(__SSE2__)
    if (L.size() >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(L.data()));
        if ((_mm_movemask_epi8(v) & 0xFFF) == 0) {
            using namespace line_parser_detail;
            const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, Splat16(kSplatLowerA)),
                                                _mm_cmplt_epi8(v, Splat16(kSplatLowerZ)));
            const __m128i u = _mm_sub_epi8(v, _mm_and_si128(lower, Splat16(kSplatCaseBit)));
            if constexpr (N == 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(upper), u);
            } else {
                alignas(16) char out[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(out), u);
                std::memcpy(upper, out, 12);
            }
            return;
        }
    }
#endif
    for (size_t i = 0; i < 12; ++i) upper[i] = static_cast<char>(up[U(L[i])]);
    for (size_t i = 12; i < N; ++i) upper[i] = ' ';
}

}  // namespace

void MakeRawLineInto(std::string_view physical, unsigned spaceToComment, std::string& line) {
    // Ctrl-Z bytes are stepped over; 79 bytes of text are kept.
    std::string_view kept = physical.substr(0, std::min(physical.size(), kLineKeep));
    if (!HasEither(physical, kCtrlZ, '\t') &&
        (kept.empty() || (kept[0] != '+' && kept[0] != ' '))) {
        // The common line: nothing to step over, expand or replace.
        size_t end = kept.size();
        while (end > 0 && kept[end - 1] == ' ') --end;
        AssignBytes(line, kept.data(), end);
        return;
    }
    std::string stripped;
    if (std::memchr(physical.data(), kCtrlZ, physical.size())) {
        for (char c : physical) {
            if (U(c) == kCtrlZ) continue;
            stripped += c;
            if (stripped.size() == kLineKeep) break;
        }
        kept = stripped;
    }
    if (!std::memchr(kept.data(), '\t', kept.size())) {
        line.assign(kept.data(), kept.size());
    } else {
        line.clear();
        for (char c : kept) {
            if (c == '\t')
                line.append(8 - (line.size() % 8), ' ');
            else
                line += c;
        }
    }
    if (spaceToComment != 0 && !line.empty() && (line[0] == '+' || line[0] == ' ')) {
        size_t mark = 0;
        if (line.size() >= 2 && line[0] == ' ' && (line[1] == '>' || line[1] == '+'))
            mark = 2;
        else if (line[0] == '+')
            mark = 1;
        if (mark) line.replace(0, mark, spaceToComment, ' ');
    }
    if (line.size() > kLineMax) line.resize(kLineMax);
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    line.resize(end);
}

std::string MakeRawLine(std::string_view physical, unsigned spaceToComment) {
    std::string line;
    MakeRawLineInto(physical, spaceToComment, line);
    return line;
}

void MakeWorkingLineInto(std::string_view raw, std::string& work) {
    // B3 and BA become spaces before up to 4 leading spaces are dropped.
    auto blank = [](char c) { return c == ' ' || U(c) == 0xB3 || U(c) == 0xBA; };
    size_t lead = 0;
    while (lead < raw.size() && lead < 4 && blank(raw[lead])) ++lead;
    AssignBytes(work, raw.data() + lead, raw.size() - lead);
    if (HasEither(work, 0xB3, 0xBA))
        for (char& c : work)
            if (U(c) == 0xB3 || U(c) == 0xBA) c = ' ';
}

std::string MakeWorkingLine(std::string_view raw) {
    std::string work;
    MakeWorkingLineInto(raw, work);
    return work;
}

namespace {

// Rule 3 of the entry test from the masks of the first 32 columns: a full 8.3 name may fill the
// column (column 12 a space, or column 9 a dot).
inline bool Rule3Holds(const frame::Masks32& m) {
    return ((m.space >> 11 | m.dot >> 8) & 1) != 0;
}

// Rules 1-5 of the entry test: what one look at a few columns settles (a line at least 13 long).
// `kRule3`: rule 3 with them (the wide form takes it from its masks, once it has them).
template <bool kRule3 = true>
[[gnu::always_inline]] inline bool EntryHead(std::string_view L) {
    // 1-2: a 12-character name column, then the size column (column 13 must exist).
    if (L.size() < 13 || !kFirstClass[U(L[0])]) return false;
    if (L[12] != ' ' && !IsDigit(L[12])) return false;
    // 3: a full 8.3 name may fill the column.
    if (kRule3 && ((L[11] != ' ') & (L[8] != '.'))) return false;
    // 4-5: column headers.
    const unsigned char first = frame::UpCaseTable()[U(L[0])];
    if (first == 'F' && UpperEquals(L, "FILENAME")) return false;
    if (first == 'A' && UpperEquals(L, "ALIASES")) {
        bool dot = false;
        for (size_t i = 7; i <= 10; ++i) dot = dot || L[i] == '.';
        if (!dot) return false;
    }
    return true;
}

// Rule 6's first half: columns 2-12 hold name characters only, and at least one letter or digit
// (kByteClass bits of the 11 bytes, or-ed).
inline bool NameBytesHold(unsigned classes) {
    return !(classes & kNotName) && (classes & kAlnum);
}

// Rules 6-12 of the entry test from the masks of the first 32 columns (frame::LineMasks32).
template <size_t N>
[[gnu::always_inline]] inline bool EntryRest(std::string_view L, bool areaSeen,
                                             const frame::Masks32& m, char (&upper)[N],
                                             size_t& nameLength, uint32_t& nameDots) {
    // 6: one word of name characters, padded with spaces: the spaces of columns 2-12 must be
    // one run that reaches column 12. `wordEnd`: where the word ends (12 when it fills the
    // column). Bit i of the masks: column i + 1 of the first 32 (or of the whole shorter line).
    const uint32_t nameSpaces = (m.space >> 1) & 0x7FF;
    if (((nameSpaces + (nameSpaces & (0 - nameSpaces))) & 0x7FF) != 0) return false;
    const size_t wordEnd = 1 + static_cast<size_t>(__builtin_ctz(nameSpaces | 0x800u));
    // 7: the name's shape. N is the upper-cased word of the name column (upper-casing makes no
    // dots and takes none away).
    UpperColumn(L, frame::UpCaseTable(), upper);
    const uint32_t wordDots = m.dot & ((uint32_t{1} << wordEnd) - 1);
    if (wordDots) {
        if (wordEnd - static_cast<size_t>(__builtin_ctz(wordDots)) - 1 > 3) return false;
    } else {
        if (wordEnd > 8) return false;
        if (!areaSeen && wordEnd == 3 && std::memcmp(upper, "BBS", 3) == 0) return false;
    }
    // 9 (before 8 changes the line): a line holding nothing but the name within 30 columns,
    // that is, only blanks after the word up to column 30. The masks' bits inside the line, and
    // those after the word:
    const size_t inMasks = std::min<size_t>(32, L.size());
    const uint32_t inLine = static_cast<uint32_t>((uint64_t{1} << inMasks) - 1);
    const uint32_t afterWord = inLine & (~uint32_t{0} << wordEnd);
    if ((~m.blank & afterWord & 0x3FFFFFFFu) == 0) return false;
    // 10: no times or dotted dates right after the name (columns 11-20).
    if (m.stop & inLine & 0x1FF800u) return false;
    // 11: what follows the first word.
    size_t sp = wordEnd;
    if (const uint32_t after = m.space & afterWord)
        sp = static_cast<size_t>(__builtin_ctz(after));
    else
        for (sp = inMasks; sp < L.size() && L[sp] != ' ';) ++sp;
    size_t k = sp;
    if (const uint32_t notSpace = sp < inMasks ? ~m.space & inLine & (~uint32_t{0} << sp) : 0)
        k = static_cast<size_t>(__builtin_ctz(notSpace));
    else
        for (k = std::max(sp, inMasks); k < L.size() && L[k] == ' ';) ++k;
    if (k < L.size() && kStopsTheWord[U(L[k])]) return false;
    // 12: "#1234" style lines.
    if (L[0] == '#' && (m.dot & ((uint32_t{1} << std::min<size_t>(sp, 12)) - 1)) == 0) return false;
    nameLength = wordEnd;
    nameDots = wordDots;
    return true;
}

// IsFileEntryView, inline for the passes that test every line (a column of 16: see UpperColumn).
template <size_t N>
[[gnu::always_inline]] inline bool EntryTest(std::string_view L, bool areaSeen, char (&upper)[N],
                                             size_t& nameLength, uint32_t& nameDots) {
    if (!EntryHead(L)) return false;
    unsigned classes = 0;
#pragma GCC unroll 11
    for (size_t i = 1; i <= 11; ++i) classes |= kByteClass[U(L[i])];
    if (!NameBytesHold(classes)) return false;
    return EntryRest(L, areaSeen, frame::LineMasks32(L.data(), L.size()), upper, nameLength,
                     nameDots);
}

}  // namespace

bool IsFileEntryView(std::string_view L, bool areaSeen, char (&upper)[12], size_t& nameLength,
                     uint32_t& nameDots) {
    return EntryTest(L, areaSeen, upper, nameLength, nameDots);
}

bool IsFileEntryView(std::string_view L, bool areaSeen, char (&upper)[12]) {
    size_t nameLength;
    uint32_t dots;
    return IsFileEntryView(L, areaSeen, upper, nameLength, dots);
}

bool IsFileEntry(std::string& L, bool areaSeen) {
    char upper[12];
    if (!IsFileEntryView(L, areaSeen, upper)) return false;
    // 8: the name column in upper case.
    std::memcpy(L.data(), upper, 12);
    return true;
}

namespace {

// K or M after the digits multiplies the size (in either case: no other letter upper-cases to
// them).
constexpr std::array<uint8_t, 256> MakeUnitShifts() {
    std::array<uint8_t, 256> t{};
    t['k'] = t['K'] = 10;
    t['m'] = t['M'] = 20;
    return t;
}
constexpr auto kUnitShift = MakeUnitShifts();
inline uint64_t WithUnit(uint64_t value, const char* p, const char* end) {
    return value << (p < end ? kUnitShift[U(*p)] : 0);
}

}  // namespace

namespace {

// The weights of the digits in a group of four size columns whose digit columns are the bits of
// b: 10 to the number of digits after the column in the group, 0 for a column without one; four
// 16-bit lanes, the first column lowest.
constexpr std::array<uint64_t, 16> MakeGroupWeights() {
    std::array<uint64_t, 16> t{};
    for (unsigned b = 0; b < 16; ++b)
        for (unsigned i = 0; i < 4; ++i) {
            if (!(b >> i & 1)) continue;
            uint64_t w = 1;
            for (unsigned j = i + 1; j < 4; ++j)
                if (b >> j & 1) w *= 10;
            t[b] |= w << (16 * i);
        }
    return t;
}
// 10 to the number of digit columns of such a group.
constexpr std::array<uint64_t, 16> MakeGroupPowers() {
    std::array<uint64_t, 16> t{};
    for (unsigned b = 0; b < 16; ++b) {
        t[b] = 1;
        for (unsigned i = 0; i < 4; ++i)
            if (b >> i & 1) t[b] *= 10;
    }
    return t;
}
// What the characters of WithThousands(size) other than the digits' values add to the
// fingerprint, by the count of digits: '0' for each digit, ',' for each full group of three
// before the last.
constexpr std::array<uint8_t, 16> MakeDigitsParts() {
    std::array<uint8_t, 16> t{};
    for (unsigned c = 1; c < 16; ++c) t[c] = static_cast<uint8_t>(c * '0' + (c - 1) / 3 * ',');
    return t;
}
constexpr auto kGroupWeights = MakeGroupWeights();
constexpr auto kDigitsPart = MakeDigitsParts();
constexpr auto kGroupPower = MakeGroupPowers();

#if defined(TOLVANE_WIDE_FORMS)
// The wide form gathers the size's digits with a byte shuffle: for each pattern of digit columns
// among the nine before the size's end (bit k: column to - 9 + k), the shuffle that takes those
// columns in order to the last of 16 bytes. Its entries count from column to - 9, which is added
// for each size; the bytes before the digits take 0xF0, which stays above 0x7F (a zero byte)
// whatever is added.
struct alignas(16) DigitGather {
    uint8_t from[16];
};
constexpr std::array<DigitGather, 512> MakeDigitGathers() {
    std::array<DigitGather, 512> t{};
    for (unsigned pattern = 0; pattern < 512; ++pattern) {
        for (uint8_t& b : t[pattern].from) b = 0xF0;
        unsigned lane = 16;
        for (unsigned k = 9; k-- > 0;)
            if (pattern >> k & 1) t[pattern].from[--lane] = static_cast<uint8_t>(k);
    }
    return t;
}
// kDigitsPart by the pattern's count of digits.
constexpr std::array<uint8_t, 512> MakeDigitsPartOfPattern() {
    std::array<uint8_t, 512> t{};
    for (unsigned pattern = 0; pattern < 512; ++pattern) {
        unsigned count = 0;
        for (unsigned k = 0; k < 9; ++k) count += pattern >> k & 1;
        t[pattern] = kDigitsPart[count];
    }
    return t;
}
constexpr auto kDigitGathers = MakeDigitGathers();
constexpr auto kDigitsPartOfPattern = MakeDigitsPartOfPattern();

// The value of the digits of `pattern` (see kDigitGathers) before column `to` of d (the 16 size
// columns less '0'), and their sum: the digits gathered to the end, then joined by multiply-adds
// of pairs, fours and eights of them.
[[gnu::target("avx2,bmi,bmi2")]] inline uint64_t WideSizeDigits(__m128i d, unsigned pattern,
                                                                unsigned to, unsigned& digitSum) {
    const __m128i take =
        _mm_add_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kDigitGathers[pattern].from)),
                     _mm_set1_epi8(static_cast<char>(to - 9)));
    const __m128i digits = _mm_shuffle_epi8(d, take);
    const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));  // 10, 1
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // 100, 1
    const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours),     // to 16 bits
                                          _mm_set1_epi32(0x00012710));        // 10000, 1
    const uint64_t halves = static_cast<uint64_t>(_mm_cvtsi128_si64(eights));
    const __m128i sums = _mm_sad_epu8(digits, _mm_setzero_si128());
    digitSum = static_cast<unsigned>(
        _mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums))));
    return (halves & 0xFFFFFFFF) * 100000000 + (halves >> 32);
}
#endif

// The size column from p: SizeOfEntry's value and, when `fingerprint` is not null, the value's
// fingerprint. The fingerprint of a size without a unit or a leading zero is made of its digits:
// WithThousands writes those digits, with a comma before every group of three. `kWide`: for the
// wide form of the entry test (the digits gathered by a byte shuffle).
template <bool kWide = false>
[[gnu::always_inline]] inline int64_t SizeAt(const char* p, const char* const end,
                                             uint8_t* fingerprint) {
    const auto done = [fingerprint](int64_t size) {
        if (fingerprint) *fingerprint = SizeFingerprint(size);
        return size;
    };
#if defined(__SSE2__)
    // The common size: blanks, then at most 9 digits and separators, all inside 16 bytes.
    if (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        using namespace line_parser_detail;
        const __m128i d = _mm_sub_epi8(v, Splat16(kSplatDigitZero));
        const unsigned space =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, Splat16(kSplatSpace))));
        const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, Splat16(kSplatNine)), d);
        const unsigned digit = static_cast<unsigned>(_mm_movemask_epi8(isDigit));
        const unsigned sep = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(v, Splat16(kSplatComma)), _mm_cmpeq_epi8(v, Splat16(kSplatDot)))));
        const unsigned notSpace = ~space & 0xFFFFu;
        if (notSpace) {
            const unsigned from = static_cast<unsigned>(__builtin_ctz(notSpace));
            // A separator counts only between digits: one before the first digit ends the size.
            if (!(digit >> from & 1u)) return done(0);
            const unsigned stop = ~(digit | sep) & 0xFFFFu & (0xFFFFu << from);
            if (stop) {
                const unsigned to = static_cast<unsigned>(__builtin_ctz(stop));
                if (to - from <= 9) {
                    const unsigned run = digit & ((1u << to) - 1);
                    if (!run) return done(0);
#if defined(TOLVANE_WIDE_FORMS)
                    if constexpr (kWide) {
                        // The digits' pattern among the nine columns before `to` (run < 1 << to).
                        const unsigned pattern = (run << 9) >> to;
                        unsigned digitSum;
                        const uint64_t value = WideSizeDigits(d, pattern, to, digitSum);
                        const uint64_t size = value << kUnitShift[U(p[to])];
                        if (!fingerprint) return static_cast<int64_t>(size);
                        if (size != value || (p[from] == '0' && (run & (run - 1)) != 0))
                            return done(static_cast<int64_t>(size));
                        *fingerprint =
                            static_cast<uint8_t>(kDigitsPartOfPattern[pattern] + digitSum);
                        return static_cast<int64_t>(size);
                    }
#endif
                    // The columns taken (the digits of the size, the digit columns before
                    // `to`) and their digits.
                    const __m128i taken = _mm_and_si128(isDigit, PrefixBytes16(to));
                    const __m128i digits = _mm_and_si128(d, taken);
                    // Each group of four columns: its digits times their weights within the
                    // group, summed (two multiply-adds for the 16 columns); the groups are
                    // then joined by the powers of ten of their digit counts. No step depends
                    // on the length of the size, so it costs no guess.
                    const __m128i zero = _mm_setzero_si128();
                    const auto weights = [](unsigned low, unsigned high) {
                        return _mm_set_epi64x(static_cast<int64_t>(kGroupWeights[high]),
                                              static_cast<int64_t>(kGroupWeights[low]));
                    };
                    const __m128i pairsLo = _mm_madd_epi16(_mm_unpacklo_epi8(digits, zero),
                                                           weights(run & 15, run >> 4 & 15));
                    const __m128i pairsHi = _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero),
                                                           weights(run >> 8 & 15, run >> 12));
                    const __m128i groups =
                        _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(pairsLo),
                                                                      _mm_castsi128_ps(pairsHi),
                                                                      _MM_SHUFFLE(2, 0, 2, 0))),
                                      _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(pairsLo),
                                                                      _mm_castsi128_ps(pairsHi),
                                                                      _MM_SHUFFLE(3, 1, 3, 1))));
                    const uint64_t g01 = static_cast<uint64_t>(_mm_cvtsi128_si64(groups));
                    const uint64_t g23 = static_cast<uint64_t>(
                        _mm_cvtsi128_si64(_mm_unpackhi_epi64(groups, groups)));
                    const uint64_t value =
                        (((g01 & 0xFFFFFFFF) * kGroupPower[run >> 4 & 15] + (g01 >> 32)) *
                             kGroupPower[run >> 8 & 15] +
                         (g23 & 0xFFFFFFFF)) *
                            kGroupPower[run >> 12] +
                        (g23 >> 32);
                    // The byte after the digits is one of the 16 (to < 16).
                    const uint64_t size = value << kUnitShift[U(p[to])];
                    if (!fingerprint) return static_cast<int64_t>(size);
                    // The digits' count and sum in the two halves of one word each.
                    const __m128i sums = _mm_add_epi64(
                        _mm_sad_epu8(digits, _mm_setzero_si128()),
                        _mm_slli_epi64(_mm_sad_epu8(_mm_and_si128(taken, Splat16(kSplatOne)),
                                                    _mm_setzero_si128()),
                                       32));
                    const uint64_t both =
                        static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
                        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
                    const unsigned count = static_cast<unsigned>(both >> 32);
                    if (size != value || (p[from] == '0' && count > 1))
                        return done(static_cast<int64_t>(size));
                    *fingerprint =
                        static_cast<uint8_t>(kDigitsPart[count] + static_cast<unsigned>(both));
                    return static_cast<int64_t>(size);
                }
            }
        }
    }
#endif
    while (p < end && *p == ' ') ++p;
    // A separator before the first digit is not between digits: no size.
    if (p < end && (*p == ',' || *p == '.')) return done(0);
    // Digits with ',' and '.' skipped; the value stops growing once it is past 31 bits (it
    // then stays past them), and such a size is 0.
    constexpr uint64_t kPast = uint64_t{2147483647} + 1;
    uint64_t value = 0;
    bool any = false;
    for (; p < end; ++p) {
        const unsigned d = static_cast<unsigned>(U(*p)) - '0';
        if (d < 10) {
            any = true;
            value = std::min(value * 10 + d, kPast);
        } else if (*p != ',' && *p != '.') {
            break;
        }
    }
    if (!any || value == kPast) return done(0);
    return done(static_cast<int64_t>(WithUnit(value, p, end)));
}

}  // namespace

int64_t SizeOfEntry(std::string_view work) {
    if (work.size() <= 12) return 0;
    return SizeAt(work.data() + 12, work.data() + work.size(), nullptr);
}

int64_t SizeOfEntry(std::string_view work, uint8_t& fingerprint) {
    if (work.size() <= 12) {
        fingerprint = SizeFingerprint(0);
        return 0;
    }
    return SizeAt(work.data() + 12, work.data() + work.size(), &fingerprint);
}

namespace line_parser_detail {

bool ReadEntryColumnsPlain(std::string_view work, EntryColumns& entry) {
    if (!EntryTest(work, true, entry.upper, entry.nameLength, entry.nameDots)) return false;
    entry.size = SizeAt(work.data() + 12, work.data() + work.size(), &entry.fingerprint);
    return true;
}

#if defined(TOLVANE_WIDE_FORMS)

namespace {

// A byte class as two 16-entry tables for a byte shuffle: the byte is in the class when the
// entry of its high nibble and the entry of its low nibble share a bit. Each high nibble whose
// set of low nibbles in the class is not empty gets the bit of that set (at most 8 sets).
struct NibbleTables {
    std::array<uint8_t, 16> high{}, low{};
};
template <typename InClass>
constexpr NibbleTables MakeNibbleTables(InClass inClass) {
    NibbleTables t;
    std::array<uint16_t, 8> sets{};
    size_t count = 0;
    for (unsigned h = 0; h < 16; ++h) {
        uint16_t set = 0;
        for (unsigned l = 0; l < 16; ++l)
            if (inClass(h << 4 | l)) set = static_cast<uint16_t>(set | 1u << l);
        if (!set) continue;
        size_t bit = 0;
        while (bit < count && sets[bit] != set) ++bit;
        if (bit == count) {
            if (count == sets.size()) throw "more than 8 sets of low nibbles";
            sets[count++] = set;
        }
        t.high[h] = static_cast<uint8_t>(1u << bit);
        for (unsigned l = 0; l < 16; ++l)
            if (set >> l & 1) t.low[l] = static_cast<uint8_t>(t.low[l] | 1u << bit);
    }
    return t;
}
constexpr NibbleTables kNameNibbles = MakeNibbleTables([](unsigned c) { return kNameClass[c]; });
constexpr NibbleTables kAlnumNibbles =
    MakeNibbleTables([](unsigned c) { return (kByteClass[c] & kAlnum) != 0; });

[[gnu::target("avx2,bmi,bmi2")]] inline __m128i Table(const std::array<uint8_t, 16>& t) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data()));
}

// Bit i set when byte i of v is in the class.
[[gnu::target("avx2,bmi,bmi2")]] inline unsigned InClass(__m128i lowNibbles, __m128i highNibbles,
                                                         const NibbleTables& t) {
    const __m128i both = _mm_and_si128(_mm_shuffle_epi8(Table(t.low), lowNibbles),
                                       _mm_shuffle_epi8(Table(t.high), highNibbles));
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(both, _mm_setzero_si128()))) &
           0xFFFFu;
}

}  // namespace

[[gnu::target("avx2,bmi,bmi2")]] bool ReadEntryColumnsWide(std::string_view work,
                                                           EntryColumns& entry) {
    // A line shorter than the 32 columns the masks look at is read the plain way.
    if (work.size() < 32) return ReadEntryColumnsPlain(work, entry);
    if (!EntryHead<false>(work)) return false;
    // Columns 2-12: name characters only, a letter or a digit among them.
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(work.data()));
    const __m128i low = _mm_and_si128(head, Splat16(kSplatLowNibble));
    const __m128i high = _mm_and_si128(_mm_srli_epi16(head, 4), Splat16(kSplatLowNibble));
    constexpr unsigned kColumns2To12 = 0xFFEu;
    if ((InClass(low, high, kNameNibbles) & kColumns2To12) != kColumns2To12) return false;
    if (!(InClass(low, high, kAlnumNibbles) & kColumns2To12)) return false;
    // The masks of the first 32 columns in one step.
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(work.data()));
    const __m256i isSpace = _mm256_cmpeq_epi8(v, Splat32(kSplatSpace));
    const __m256i isDot = _mm256_cmpeq_epi8(v, Splat32(kSplatDot));
    frame::Masks32 m;
    m.space = static_cast<uint32_t>(_mm256_movemask_epi8(isSpace));
    m.blank = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(isSpace, _mm256_cmpeq_epi8(v, Splat32(kSplatTab)))));
    m.dot = static_cast<uint32_t>(_mm256_movemask_epi8(isDot));
    m.stop = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_or_si256(isDot, _mm256_cmpeq_epi8(v, Splat32(kSplatColon)))));
    if (!Rule3Holds(m)) return false;
    if (!EntryRest(work, true, m, entry.upper, entry.nameLength, entry.nameDots)) return false;
    entry.size = SizeAt<true>(work.data() + 12, work.data() + work.size(), &entry.fingerprint);
    return true;
}

bool WideForms() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
}

#else

bool ReadEntryColumnsWide(std::string_view work, EntryColumns& entry) {
    return ReadEntryColumnsPlain(work, entry);
}

bool WideForms() {
    return false;
}

#endif

}  // namespace line_parser_detail

namespace {
// The form of the entry test this processor runs, chosen once.
bool (*const kReadEntryColumns)(std::string_view,
                                EntryColumns&) = line_parser_detail::WideForms()
                                                     ? line_parser_detail::ReadEntryColumnsWide
                                                     : line_parser_detail::ReadEntryColumnsPlain;
}  // namespace

bool ReadEntryColumns(std::string_view work, EntryColumns& entry) {
    return kReadEntryColumns(work, entry);
}

std::string_view FirstWord(std::string_view work) {
    size_t sp = work.find(' ');
    return sp == std::string_view::npos ? work : work.substr(0, sp);
}

std::string NameColumn(std::string_view work) {
    std::string s(work.substr(0, std::min<size_t>(12, work.size())));
    s.resize(12, ' ');
    return s;
}

// ---------------------------------------------------------------------------------------------
bool LineReader::Physical(std::string_view& view, int64_t& offset) {
    if (!reader_.NextLine(view, kLineKeep)) return false;
    offset = reader_.LineStart();
    return view.size() != kLineKeep || WidenForCtrlZ(view, offset);
}

bool LineReader::WidenForCtrlZ(std::string_view& view, int64_t offset) {
    // Ctrl-Z bytes do not count towards the 79 kept bytes: read more of such a line.
    size_t keep = kLineKeep;
    while (view.size() == keep && std::memchr(view.data(), kCtrlZ, view.size())) {
        size_t text = static_cast<size_t>(
            std::count_if(view.begin(), view.end(), [](char c) { return U(c) != kCtrlZ; }));
        if (text >= kLineKeep || keep >= (size_t{1} << 20)) break;
        keep *= 4;
        if (!reader_.Seek(offset) || !reader_.NextLine(view, keep)) return false;
    }
    return true;
}

bool LineReader::FinishRaw(std::string_view view, std::string& raw) {
    auto allCtrlZ = [](std::string_view v) {
        return std::all_of(v.begin(), v.end(), [](char c) { return U(c) == kCtrlZ; });
    };
    if (!view.empty() && U(view[0]) == kCtrlZ && allCtrlZ(view)) {
        // CP/M record padding at the end of the file is no line at all.
        physical_.assign(view.data(), view.size());
        int64_t resume = reader_.Position();
        std::string_view more;
        int64_t at = 0;
        bool padding = true;
        while (Physical(more, at)) {
            if (!allCtrlZ(more)) {
                padding = false;
                break;
            }
        }
        if (reader_.Failed() || padding) return false;
        if (!reader_.Seek(resume)) return false;
        view = physical_;
    }
    MakeRawLineInto(view, spaceToComment_, raw);
    return true;
}

bool LineReader::ReadRaw(std::string& raw, int64_t& offset) {
    std::string_view view;
    return Physical(view, offset) && FinishRaw(view, raw);
}

size_t LineReader::TrimmedLength(const char* p, size_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    return n;
}

bool LineReader::ReadWorked(FilelistLineView& line) {
    // Where the line before ended, kept for EndOfLines when no line follows (the padding at
    // the end of a file is read past first).
    endOfLines_ = reader_.Position();
    std::string_view view;
    bool plain = false;
    if (!reader_.NextLine(view, kLineKeep, 0xB3, 0xBA, plain)) return false;
    line.offset = reader_.LineStart();
    // Bytes that need work: Ctrl-Z, tabs, the frame lines B3/BA; and continuation marks. A
    // plain line (no control byte, no B3/BA) holds none of those bytes.
    const bool hit = !plain && frame::HasAnyOf4(view.data(), view.size(), kCtrlZ, '\t', 0xB3, 0xBA);
    bool mark = spaceToComment_ != 0 && !view.empty() &&
                (view[0] == '+' ||
                 (view.size() >= 2 && view[0] == ' ' && (view[1] == '>' || view[1] == '+')));
    if (!hit && !mark) {
        size_t end = view.size();
        while (end > 0 && view[end - 1] == ' ') --end;
        line.raw = std::string_view(view.data(), end);
        size_t lead = 0;
        while (lead < end && lead < 4 && line.raw[lead] == ' ') ++lead;
        line.work = std::string_view(view.data() + lead, end - lead);
        return true;
    }
    if (view.size() == kLineKeep && !WidenForCtrlZ(view, line.offset)) return false;
    if (!FinishRaw(view, raw_)) return false;
    MakeWorkingLineInto(raw_, work_);
    line.raw = raw_;
    line.work = work_;
    return true;
}

bool LineReader::Read(FilelistLine& line) {
    if (!ReadRaw(line.raw, line.offset)) return false;
    MakeWorkingLineInto(line.raw, line.work);
    return true;
}

}  // namespace tolvane::engine
