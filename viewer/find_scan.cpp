#include "viewer/find_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "engine/index_file.h"
#include "engine/line_parser.h"
#include "frame/cp866.h"
#include "frame/mask.h"
#include "frame/strings.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane::viewer {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;
int Percent(int64_t done, int64_t whole) {
    if (whole <= 0) return 100;
    return static_cast<int>(std::clamp<int64_t>(done * 100 / whole, 0, 100));
}

bool Progress(const ScanSetup& setup, int percent, size_t hits) {
    return !setup.progress || setup.progress(percent, hits);
}

// The display line at `offset`, read through the line reader.
bool LineAt(frame::TextReader& text, engine::LineReader& lines, int64_t offset,
            engine::FilelistLineView& line) {
    return text.Seek(offset) && lines.Read(line);
}

ScanEnd EndOfRead(const frame::TextReader& text) {
    return text.Failed() ? ScanEnd::kReadError : ScanEnd::kDone;
}

bool Contains(std::string_view haystack, std::string_view folded) {
    return haystack.find(folded) != std::string_view::npos;
}

// The folding upper case of n bytes: 16 at a time while they are ASCII (only a-z change), the
// table for the rest.
void FoldBytes(const char* in, char* out, size_t n) {
    const unsigned char* fold = frame::FoldUpCaseTable();
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i a1 = _mm_set1_epi8('a' - 1), z1 = _mm_set1_epi8('z' + 1);
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        if (_mm_movemask_epi8(v) != 0) {
            for (size_t j = i; j < i + 16; ++j)
                out[j] = static_cast<char>(fold[static_cast<unsigned char>(in[j])]);
            continue;
        }
        const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, a1), _mm_cmplt_epi8(v, z1));
        const __m128i up = _mm_sub_epi8(v, _mm_and_si128(lower, caseBit));
        // 1D and 1E fold to '^' as well.
        const __m128i ctl = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x1D)),
                                         _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1E)));
        const __m128i r =
            _mm_or_si128(_mm_andnot_si128(ctl, up), _mm_and_si128(ctl, _mm_set1_epi8('^')));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
#endif
    for (; i < n; ++i) out[i] = static_cast<char>(fold[static_cast<unsigned char>(in[i])]);
}

// The display line of a line that starts at `at` of a block and ends inside it, read straight
// from the block when nothing in it needs work (no tab, no Ctrl-Z, no continuation mark): its
// first 79 bytes without trailing blanks. False for any other line (the line reader then reads
// it).
bool PlainLineInBlock(const char* block, size_t n, int64_t at, unsigned spaceToComment,
                      std::string_view& display) {
    if (at < 0 || static_cast<size_t>(at) >= n) return false;
    const char* begin = block + at;
    const size_t room = n - static_cast<size_t>(at);
    const void* lf = std::memchr(begin, '\n', room);
    const size_t lfAt = lf ? static_cast<size_t>(static_cast<const char*>(lf) - begin) : room;
    const void* cr = std::memchr(begin, '\r', lfAt);
    const size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - begin) : lfAt;
    if (end == room) return false;  // the line goes on past the block
    std::string_view line(begin, end);
    if (line.find_first_of(std::string_view("\t\x1A", 2)) != std::string_view::npos) return false;
    if (spaceToComment != 0 && !line.empty() &&
        (line[0] == '+' ||
         (line.size() >= 2 && line[0] == ' ' && (line[1] == '>' || line[1] == '+'))))
        return false;
    if (line.size() > engine::kLineKeep) line = line.substr(0, engine::kLineKeep);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    display = line;
    return true;
}

bool FoldedContains(std::string_view line, std::string_view needle, std::string& buffer) {
    buffer.resize(line.size());
    FoldBytes(line.data(), buffer.data(), line.size());
    return Contains(buffer, needle);
}

// "NAME.EXT" of an index key, without building a string.
std::string_view KeyText(const engine::FileKey& key, char (&buf)[13]) {
    size_t n = 0, name = 8, ext = 3;
    while (name > 0 && key[name - 1] == ' ') --name;
    while (ext > 0 && key[8 + ext - 1] == ' ') --ext;
    for (size_t i = 0; i < name; ++i) buf[n++] = key[i];
    if (ext) {
        buf[n++] = '.';
        for (size_t i = 0; i < ext; ++i) buf[n++] = key[8 + i];
    }
    return {buf, n};
}

bool FitsEightThree(std::string_view mask) {
    const size_t dot = mask.find('.');
    if (dot == std::string_view::npos) return mask.size() <= 8;
    if (mask.find('.', dot + 1) != std::string_view::npos) return false;
    return dot <= 8 && mask.size() - dot - 1 <= 3;
}

// A mask that fits 8.3 as the 11 bytes a key is compared with the DOS way: each part upper-cased
// and padded with blanks, a '*' turned into '?' up to the end of its part.
using KeyMask = std::array<char, engine::kKeySize>;

void AddDosField(std::string_view part, size_t from, size_t width, KeyMask& out) {
    for (size_t i = 0; i < width; ++i) out[from + i] = ' ';
    for (size_t i = 0; i < width && i < part.size(); ++i) {
        if (part[i] == '*') {
            for (size_t k = i; k < width; ++k) out[from + k] = '?';
            return;
        }
        out[from + i] = static_cast<char>(frame::UpCase(static_cast<unsigned char>(part[i])));
    }
}

std::vector<KeyMask> CompileKeyMasks(std::string_view maskList) {
    std::vector<KeyMask> masks;
    size_t start = 0;
    while (start <= maskList.size()) {
        size_t comma = maskList.find(',', start);
        if (comma == std::string_view::npos) comma = maskList.size();
        const std::string_view m = frame::Trim(maskList.substr(start, comma - start));
        start = comma + 1;
        if (m.empty()) continue;
        const size_t dot = m.find_last_of('.');
        KeyMask k;
        AddDosField(m.substr(0, dot), 0, 8, k);
        AddDosField(dot == std::string_view::npos ? std::string_view() : m.substr(dot + 1), 8, 3,
                    k);
        masks.push_back(k);
    }
    return masks;
}

// The DOS comparison of a key (a name that fits 8.3 by its making) with the compiled masks; a key
// without a name part goes the general way.
bool KeyMatches(const engine::FileKey& key, const std::vector<KeyMask>& masks,
                std::string_view maskList) {
    if (key[0] == ' ') {
        char buf[13];
        return frame::MatchesMaskList(KeyText(key, buf), maskList);
    }
    for (const KeyMask& m : masks) {
        bool all = true;
        for (size_t i = 0; i < engine::kKeySize && all; ++i) all = m[i] == '?' || m[i] == key[i];
        if (all) return true;
    }
    return false;
}

}  // namespace

bool MaskListFitsKeys(std::string_view maskList) {
    size_t start = 0;
    while (start <= maskList.size()) {
        size_t comma = maskList.find(',', start);
        if (comma == std::string_view::npos) comma = maskList.size();
        if (!FitsEightThree(maskList.substr(start, comma - start))) return false;
        start = comma + 1;
    }
    return true;
}

bool KindMatchesState(int kind, uint8_t s) {
    switch (kind) {
        case 4:
            return s == 0 || s == 2;
        case 5:
            return s == 1 || s == 3;
        case 6:
            return s == 4 || s == 5;
        case 7:
            return s == 0 || s == 2 || s == 4 || s == 5;
        case 8:
            return s == 2 || s == 3 || s == 5;
        default:
            return false;
    }
}

bool IsTextKind(int kind) {
    return kind == kFindComment || kind == kFindFreeText;
}

std::string NormaliseMaskList(std::string_view value) {
    std::string out;
    size_t start = 0;
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) comma = value.size();
        std::string_view mask = value.substr(start, comma - start);
        if (!mask.empty()) {
            if (!out.empty()) out += ',';
            out += mask;
            if (mask.find('.') == std::string_view::npos) out += "*.*";
        }
        start = comma + 1;
    }
    return out;
}

uint8_t MapState(SelectMode mode, uint8_t state) {
    switch (mode) {
        case SelectMode::kSelect:
            return engine::SelectState(state);
        case SelectMode::kUnselect:
            return engine::UnselectState(state);
        case SelectMode::kInvert:
            return engine::InvertState(state);
    }
    return state;
}

ScanEnd ScanEntries(int kind, std::string_view value, const FindEntries& entries, FindRange range,
                    bool skipOffline, const ScanSetup& setup, std::vector<FindHit>& hits) {
    frame::TextReader& text = *setup.text;
    engine::LineReader lines(text, setup.spaceToComment);
    engine::FilelistLineView line;
    const bool byKeys =
        kind == kFindName && entries.keys.size() == entries.size() && MaskListFitsKeys(value);
    const std::vector<KeyMask> keyMasks = byKeys ? CompileKeyMasks(value) : std::vector<KeyMask>();
    try {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i % kFindProgressStep == 0 && i > 0 &&
                !Progress(setup,
                          Percent(static_cast<int64_t>(i), static_cast<int64_t>(entries.size())),
                          hits.size()))
                return ScanEnd::kStopped;
            const int32_t offset = entries.offsets[i];
            if (offset < range.first) continue;
            if (offset > range.last) break;
            if (kind != kFindName) {
                if (!KindMatchesState(kind, entries.states[i])) continue;
                if (!skipOffline) {  // the state says it all: the line is read when shown
                    hits.push_back({offset, {}});
                    continue;
                }
            } else if (byKeys && !KeyMatches(entries.keys[i], keyMasks, value)) {
                continue;
            }
            if (!LineAt(text, lines, offset, line)) {
                if (text.Failed()) return ScanEnd::kReadError;
                continue;  // the text ends before this entry: nothing to show of it
            }
            if (skipOffline && engine::SizeOfEntry(line.work) == 0) continue;
            if (kind == kFindName &&
                !frame::MatchesMaskList(frame::Trim(engine::FirstWord(line.work)), value))
                continue;
            hits.push_back({offset, std::string(line.raw)});
        }
    } catch (const std::bad_alloc&) {
        return ScanEnd::kNoMemory;
    }
    return ScanEnd::kDone;
}

ScanEnd ScanTextByLines(std::string_view value, FindRange range, const ScanSetup& setup,
                        std::vector<FindHit>& hits) {
    frame::TextReader& text = *setup.text;
    const std::string needle = frame::FoldUpperCase(value);
    engine::LineReader lines(text, setup.spaceToComment);
    engine::FilelistLineView line;
    std::string folded;
    if (!text.Seek(std::max<int64_t>(range.first, 0))) return ScanEnd::kReadError;
    try {
        for (size_t n = 1; lines.Read(line); ++n) {
            if (line.offset >= range.last) break;
            folded = frame::FoldUpperCase(line.raw);
            if (Contains(folded, needle))
                hits.push_back({static_cast<int32_t>(line.offset), std::string(line.raw)});
            if (n % kFindProgressStep == 0 &&
                !Progress(setup, Percent(text.Position(), text.Size()), hits.size()))
                return ScanEnd::kStopped;
        }
    } catch (const std::bad_alloc&) {
        return ScanEnd::kNoMemory;
    }
    return EndOfRead(text);
}

// The block scan. A display line holds the folded value only if its raw bytes, folded, hold the
// value's longest run without blanks (the piece): tabs and continuation marks only add blanks, the
// 79-column cut only takes away, and folding works byte by byte. Ctrl-Z bytes, which a display
// line steps over, could join a piece: every line that has one is checked as well. Each candidate
// line is then read as a display line and checked with the rule itself.
ScanEnd ScanText(std::string_view value, FindRange range, const ScanSetup& setup,
                 std::vector<FindHit>& hits) {
    const std::string needle = frame::FoldUpperCase(value);
    std::string_view piece;
    for (size_t i = 0; i < needle.size();) {
        size_t sp = needle.find(' ', i);
        if (sp == std::string::npos) sp = needle.size();
        if (sp - i > piece.size()) piece = std::string_view(needle).substr(i, sp - i);
        i = sp + 1;
    }
    if (piece.empty()) return ScanTextByLines(value, range, setup, hits);

    frame::TextReader& text = *setup.text;
    engine::LineReader lines(text, setup.spaceToComment);
    engine::FilelistLineView line;
    const int64_t size = text.Size();
    const int64_t first = std::clamp<int64_t>(range.first, 0, size);
    // The block buffers stay with the thread: a search over many filelists does not map and
    // fault in fresh pages for each one.
    static thread_local std::vector<char> raw;
    static thread_local std::string folded, lineFolded;
    try {
        raw.resize(std::max(setup.textBlock, piece.size() + 1));
        folded.resize(raw.size());
        std::vector<int64_t> candidates;
        int64_t blockStart = first;
        int64_t carryLineStart = first;  // the start of the line that holds blockStart
        int64_t lastChecked = -1;
        bool beyondRange = false;
        while (blockStart < size && !beyondRange) {
            const long got = text.ReadAt(blockStart, raw.data(), raw.size());
            if (got < 0) return ScanEnd::kReadError;
            if (got == 0) break;
            const size_t n = static_cast<size_t>(got);
            FoldBytes(raw.data(), folded.data(), n);
            // The line that holds byte `at` starts after the last LF or CR before it.
            auto lineStartOf = [&](size_t at) -> int64_t {
                const void* lf = ::memrchr(raw.data(), '\n', at);
                const size_t from =
                    lf ? static_cast<size_t>(static_cast<const char*>(lf) - raw.data()) + 1 : 0;
                const void* cr = ::memrchr(raw.data() + from, '\r', at - from);
                if (cr) return blockStart + (static_cast<const char*>(cr) - raw.data()) + 1;
                if (lf) return blockStart + static_cast<int64_t>(from);
                return carryLineStart;
            };
            candidates.clear();
            for (size_t at = 0; at + piece.size() <= n;) {
                const void* m = ::memmem(folded.data() + at, n - at, piece.data(), piece.size());
                if (!m) break;
                const size_t hit = static_cast<size_t>(static_cast<const char*>(m) - folded.data());
                const int64_t ls = lineStartOf(hit);
                if (candidates.empty() || candidates.back() != ls) candidates.push_back(ls);
                // One candidate a line: go on from the end of this one.
                const void* lf = std::memchr(raw.data() + hit, '\n', n - hit);
                const size_t lfAt =
                    lf ? static_cast<size_t>(static_cast<const char*>(lf) - raw.data()) : n;
                const void* cr = std::memchr(raw.data() + hit, '\r', lfAt - hit);
                const size_t next =
                    cr ? static_cast<size_t>(static_cast<const char*>(cr) - raw.data()) : lfAt;
                at = next;
            }
            for (const char* z = static_cast<const char*>(std::memchr(raw.data(), kCtrlZ, n)); z;
                 z = static_cast<const char*>(
                     std::memchr(z + 1, kCtrlZ, n - static_cast<size_t>(z + 1 - raw.data()))))
                candidates.push_back(lineStartOf(static_cast<size_t>(z - raw.data())));
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
            for (int64_t ls : candidates) {
                if (ls <= lastChecked) continue;
                if (ls >= range.last) {
                    beyondRange = true;
                    break;
                }
                lastChecked = ls;
                std::string_view display;
                if (PlainLineInBlock(raw.data(), n, ls - blockStart, setup.spaceToComment,
                                     display)) {
                    if (FoldedContains(display, needle, lineFolded))
                        hits.push_back({static_cast<int32_t>(ls), std::string(display)});
                    continue;
                }
                if (!LineAt(text, lines, ls, line)) {
                    if (text.Failed()) return ScanEnd::kReadError;
                    continue;
                }
                if (FoldedContains(line.raw, needle, lineFolded))
                    hits.push_back({static_cast<int32_t>(ls), std::string(line.raw)});
            }
            const int64_t blockEnd = blockStart + static_cast<int64_t>(n);
            if (blockEnd >= size) break;
            // The next block repeats the last piece-length - 1 bytes, so that a piece across the
            // border is seen whole there.
            const size_t keep = piece.size() - 1;
            const size_t next = n > keep ? n - keep : n;
            carryLineStart = lineStartOf(next);
            blockStart += static_cast<int64_t>(next);
            if (carryLineStart >= range.last) break;
            if (!Progress(setup, Percent(blockStart, size), hits.size())) return ScanEnd::kStopped;
        }
    } catch (const std::bad_alloc&) {
        return ScanEnd::kNoMemory;
    }
    return ScanEnd::kDone;
}

ScanEnd ScanSelect(SelectMode mode, std::string_view maskList, const FindEntries& entries,
                   FindRange range, const ScanSetup& setup,
                   const std::function<void(size_t, uint8_t)>& setState, size_t& count) {
    frame::TextReader& text = *setup.text;
    engine::LineReader lines(text, setup.spaceToComment);
    engine::FilelistLineView line;
    count = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i % kFindProgressStep == 0 && i > 0 &&
            !Progress(setup, Percent(static_cast<int64_t>(i), static_cast<int64_t>(entries.size())),
                      count))
            return ScanEnd::kStopped;
        const int32_t offset = entries.offsets[i];
        if (offset > range.last) break;
        if (offset < range.first) continue;
        if (!LineAt(text, lines, offset, line)) {
            if (text.Failed()) return ScanEnd::kReadError;
            continue;
        }
        if (!frame::MatchesMaskList(frame::Trim(engine::FirstWord(line.work)), maskList)) continue;
        ++count;
        setState(i, MapState(mode, entries.states[i]));
    }
    return ScanEnd::kDone;
}

}  // namespace tolvane::viewer
