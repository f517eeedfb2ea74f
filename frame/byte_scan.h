// Byte searches for the hot loops of the filelist readers: 16 bytes at a time where the machine
// has SSE2 (every x86-64), one byte at a time elsewhere. Every function reads only the bytes of
// the range it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane::frame {

#if defined(__SSE2__)
namespace scan_detail {
inline __m128i Load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline unsigned Mask(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(v));
}
}  // namespace scan_detail
#endif

// The value, hidden from the optimiser: a choice made from it by masks stays a choice by masks
// (the optimiser would turn it back into a branch, which data like line lengths mispredict).
template <typename T>
inline T Opaque(T v) {
#if defined(__GNUC__)
    asm("" : "+r"(v));
#endif
    return v;
}

// The index of the first LF or CR in s[from, len), or len when there is none.
inline size_t FindLineBreak(const char* s, size_t from, size_t len) {
    size_t i = from;
#if defined(__SSE2__)
    using namespace scan_detail;
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    auto breaks = [&](const char* p) {
        const __m128i v = Load(p);
        return Mask(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    };
    // 32 bytes a step (a filelist line is about two of them), then 16.
    for (; i + 32 <= len; i += 32) {
        const uint32_t m = breaks(s + i) | (breaks(s + i + 16) << 16);
        if (m) return i + static_cast<size_t>(__builtin_ctz(m));
    }
    for (; i + 16 <= len; i += 16)
        if (const unsigned m = breaks(s + i)) return i + static_cast<size_t>(__builtin_ctz(m));
#endif
    for (; i < len; ++i)
        if (s[i] == '\n' || s[i] == '\r') return i;
    return len;
}

// The index of the first byte in s[from, len) that is a control byte (below 0x20: line ends,
// tabs, Ctrl-Z, ...) or is a or b; len when there is none.
inline size_t FindControlOr2(const char* s, size_t from, size_t len, unsigned char a,
                             unsigned char b) {
    size_t i = from;
#if defined(__SSE2__)
    using namespace scan_detail;
    const __m128i top = _mm_set1_epi8(0x1F), va = _mm_set1_epi8(static_cast<char>(a)),
                  vb = _mm_set1_epi8(static_cast<char>(b));
    auto hits = [&](const char* p) {
        const __m128i v = Load(p);
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, top), v);
        return Mask(
            _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb))));
    };
    for (; i + 32 <= len; i += 32) {
        const uint32_t m = hits(s + i) | (hits(s + i + 16) << 16);
        if (m) return i + static_cast<size_t>(__builtin_ctz(m));
    }
    for (; i + 16 <= len; i += 16)
        if (const unsigned m = hits(s + i)) return i + static_cast<size_t>(__builtin_ctz(m));
#endif
    for (; i < len; ++i) {
        const unsigned char x = static_cast<unsigned char>(s[i]);
        if (x < 0x20 || x == a || x == b) return i;
    }
    return len;
}

// Whether s[0, n) holds any of the four byte values.
inline bool HasAnyOf4(const char* s, size_t n, unsigned char a, unsigned char b, unsigned char c,
                      unsigned char d) {
    size_t i = 0;
#if defined(__SSE2__)
    using namespace scan_detail;
    if (n >= 16) {
        const __m128i va = _mm_set1_epi8(static_cast<char>(a)),
                      vb = _mm_set1_epi8(static_cast<char>(b)),
                      vc = _mm_set1_epi8(static_cast<char>(c)),
                      vd = _mm_set1_epi8(static_cast<char>(d));
        auto hits = [&](const char* p) {
            const __m128i v = Load(p);
            return Mask(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, vc), _mm_cmpeq_epi8(v, vd))));
        };
        unsigned m = 0;
        for (; i + 16 <= n; i += 16) m |= hits(s + i);
        // The tail as one more block that overlaps the last one.
        if (i < n) m |= hits(s + n - 16);
        return m != 0;
    }
#endif
    unsigned char hit = 0;
    for (; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(s[i]);
        hit |= static_cast<unsigned char>((x == a) | (x == b) | (x == c) | (x == d));
    }
    return hit != 0;
}

// The first index below n where a and b differ, or n.
inline size_t FirstDifference(const char* a, const char* b, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    using namespace scan_detail;
    for (; i + 16 <= n; i += 16) {
        const unsigned m = Mask(_mm_cmpeq_epi8(Load(a + i), Load(b + i))) ^ 0xFFFFu;
        if (m) return i + static_cast<size_t>(__builtin_ctz(m));
    }
#endif
    for (; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

// Bit i set where s[i] is that byte, for i below min(n, 32).
struct Masks32 {
    uint32_t space = 0, blank = 0, stop = 0, dot = 0;  // ' '; ' ' or tab; ':' or '.'; '.'
};
inline Masks32 LineMasks32(const char* s, size_t n) {
    Masks32 m;
#if defined(__SSE2__)
    using namespace scan_detail;
    if (n >= 32) {
        const __m128i sp = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'),
                      colon = _mm_set1_epi8(':'), dot = _mm_set1_epi8('.');
        for (int half = 0; half < 2; ++half) {
            const __m128i v = Load(s + 16 * half);
            const __m128i isSpace = _mm_cmpeq_epi8(v, sp), isDot = _mm_cmpeq_epi8(v, dot);
            const int shift = 16 * half;
            m.space |= Mask(isSpace) << shift;
            m.blank |= Mask(_mm_or_si128(isSpace, _mm_cmpeq_epi8(v, tab))) << shift;
            m.dot |= Mask(isDot) << shift;
            m.stop |= Mask(_mm_or_si128(isDot, _mm_cmpeq_epi8(v, colon))) << shift;
        }
        return m;
    }
#endif
    if (n > 32) n = 32;
    for (uint32_t i = 0; i < n; ++i) {
        const char c = s[i];
        m.space |= static_cast<uint32_t>(c == ' ') << i;
        m.blank |= static_cast<uint32_t>(c == ' ' || c == '\t') << i;
        m.dot |= static_cast<uint32_t>(c == '.') << i;
        m.stop |= static_cast<uint32_t>(c == '.' || c == ':') << i;
    }
    return m;
}

}  // namespace tolvane::frame
